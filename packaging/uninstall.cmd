@echo off
rem Removes the registration of the Lambda 10 / 10-2 driver (bkw_d_lambda10.dll, in
rem this folder) from Windows; afterwards the folder can be deleted.
rem Run it as administrator: right-click uninstall.cmd, "Run as administrator".
rem
rem The driver is a 32-bit DLL: on 64-bit Windows only the 32-bit regsvr32 in
rem SysWOW64 can load it; the one in System32 there is 64-bit and fails with code 3.
rem LAMBDA10_REGSVR32 and LAMBDA10_DLL, when set, name another regsvr32 or another
rem DLL (the project's own tests use them; a user needs neither).
setlocal
set "DLL=%~dp0bkw_d_lambda10.dll"
if defined LAMBDA10_DLL set "DLL=%LAMBDA10_DLL%"
set "REGSVR32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "REGSVR32=%SystemRoot%\SysWOW64\regsvr32.exe"
if defined LAMBDA10_REGSVR32 set "REGSVR32=%LAMBDA10_REGSVR32%"

if not exist "%DLL%" (
  echo FAILED: %DLL% is not there: run uninstall.cmd from the folder the driver was
  echo registered from, before deleting anything.
  exit /b 3
)

rem Unregistration removes keys from HKEY_LOCAL_MACHINE, which needs administrator rights;
rem "net session" answers only to an administrator, but also fails for one while the
rem Server service is stopped; "fsutil dirty query" then still tells.
set "ADMIN=0"
net session >nul 2>&1 && set "ADMIN=1"
if "%ADMIN%"=="0" fsutil dirty query %SystemDrive% >nul 2>&1 && set "ADMIN=1"
if "%ADMIN%"=="0" (
  echo FAILED: administrator rights are needed to unregister the driver.
  echo Right-click uninstall.cmd and choose "Run as administrator".
  exit /b 5
)

echo Unregistering %DLL%
echo   with %REGSVR32%
"%REGSVR32%" /u /s "%DLL%"
set "CODE=%ERRORLEVEL%"
if "%CODE%"=="0" goto :ok
echo FAILED: regsvr32 ended with code %CODE%:
if "%CODE%"=="1" echo   regsvr32 was called the wrong way.
if "%CODE%"=="2" echo   COM could not be started in regsvr32: OleInitialize failed.
if "%CODE%"=="3" echo   The DLL could not be loaded: a damaged or incomplete copy, or a 64-bit regsvr32 loading this 32-bit DLL.
if "%CODE%"=="4" echo   The DLL has no DllUnregisterServer: it is not this driver.
if "%CODE%"=="5" echo   The driver could not remove its registry keys: run as administrator.
echo The user guide (user-guide.md, "Installing on Windows") explains each code.
exit /b %CODE%

:ok
echo OK: the Lambda 10 / 10-2 driver is no longer registered; this folder can be deleted.
exit /b 0
