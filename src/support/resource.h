// Resource identifiers of the driver module.
#pragma once

#define IDS_PROJNAME                 100
#define IDR_LAMBDA10DEV              101
// The dialog template that DeviceConfigDialog runs through DialogBoxParamW.
#define IDD_DEVICE_CONFIG            102
#define IDR_LAMBDA10CMPFILTERWHEEL   103
#define IDR_LAMBDA10CMPSHUTTER       104
#define IDD_FILTERWHEEL_PANEL        106
#define IDD_SHUTTER_PANEL            107

// Device configuration dialog
#define IDC_CONFIG_PORT              201
// The dialog pairs each component box with a type code: wheel A 4, wheel B 1, shutter A 2, shutter
// B 3.
#define IDC_CONFIG_WHEEL_A           202
#define IDC_CONFIG_LAMBDA10          203
// Clicking this unlocks the B boxes; the Lambda 10 button clears and locks them.
#define IDC_CONFIG_LAMBDA10_2        204
#define IDC_CONFIG_SHUTTER_A         205
#define IDC_CONFIG_WHEEL_B           206
#define IDC_CONFIG_SHUTTER_B         207
// OK and Cancel have their own ids, so the dialog ignores IDOK and IDCANCEL from Enter and Escape.
#define IDC_CONFIG_OK                208
// Checked from the device's emulate flag; on OK, its state goes into every flag word written.
#define IDC_CONFIG_EMULATION         220
#define IDC_CONFIG_CANCEL            264

// Filter wheel control panel
#define IDC_WHEEL_POSITION           250
#define IDC_WHEEL_SPIN               259
#define IDC_WHEEL_LABEL              260
#define IDC_WHEEL_EXTRA_SETTLING     261

// Shutter control panel
#define IDC_SHUTTER_OPEN             219
#define IDC_SHUTTER_CLOSED           220
