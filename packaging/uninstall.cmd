@echo off
rem Removes the registration of the Lambda 10 / 10-2 driver (bkw_d_lambda10.dll, in
rem this folder) from Windows; afterwards the folder can be deleted.
rem Run it as administrator: right-click uninstall.cmd, "Run as administrator".
rem   uninstall.cmd [/quiet]   /quiet: no pause at the end
rem Exit status (install.cmd has the same):
rem   0     unregistered
rem   3     bkw_d_lambda10.dll is not in this folder
rem   4     regsvr32 failed; the lines before give its own code and what that means
rem   5     not run as administrator
rem   9009  Windows' regsvr32.exe is missing
rem
rem The driver is a 32-bit DLL: on 64-bit Windows only the 32-bit regsvr32 in
rem SysWOW64 can load it; the one in System32 there is 64-bit and fails with code 3.
rem
rem The folder's name may hold spaces, "(", ")", "&", "^", "!", "%" and letters of any
rem alphabet, and it may be on a network share (\\server\share\...). So delayed
rem expansion stays off (it would take a "!" out of a path), a path is only ever used
rem inside quotes (where "&", "(", ")" and "^" are plain text), no path is expanded by
rem "call" (which doubles a "^"), and the script never changes folder (a network share
rem cannot be cmd.exe's current folder).
setlocal EnableExtensions DisableDelayedExpansion
set "HERE=%~dp0"
rem Some command interpreters (Wine's cmd) expand a "%" in the script's own path again
rem and so lose it (a line holding such a path therefore has no other "%" after it):
rem when the script is not where its path says, the folder's short name stands in,
rem which has no "%" unless it is the long name itself.
if not exist "%HERE%%~nx0" set "HERE=%~sdp0"
set "DLL=%HERE%bkw_d_lambda10.dll"
set "REGSVR32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "REGSVR32=%SystemRoot%\SysWOW64\regsvr32.exe"

rem Started from Explorer (a double-click or "Run as administrator"), the window closes
rem the moment the script ends: pause, so the OK or FAILED line can be read. Explorer
rem starts "cmd.exe /c" with this script's path; a console the user typed into has a
rem command line of its own, and /quiet is for scripts. The command line is looked at
rem without its quotes, so that the path in it stays inside the quotes of "set"; it
rem comes in only in the second expansion "call" makes, which neither expands it again
rem nor doubles a "^" in it. The second quote-removing line empties what an undefined
rem CMDCMDLINE leaves (Wine's cmd has none).
set "PAUSE_AT_END=0"
if /i "%~1"=="/quiet" goto :checks
set "SELF=%~nx0"
set "LINE="
call set "LINE=%%CMDCMDLINE:"=%%"
call set "LINE=%%LINE:"=%%"
call set "LINE_NO_C=%%LINE:/c =%%"
call set "LINE_NO_SELF=%%LINE:%SELF%=%%"
if /i not "%LINE_NO_C%"=="%LINE%" if /i not "%LINE_NO_SELF%"=="%LINE%" set "PAUSE_AT_END=1"

:checks
set "CODE=3"
if exist "%DLL%" goto :have_dll
echo FAILED: the driver is not there:
echo   "%DLL%"
echo Run uninstall.cmd from the folder the driver was registered from, before
echo deleting anything.
if not exist "%HERE%%~nx0" echo This command interpreter lost a character of the folder's name: use a folder without "%%" in its name.
goto :end
:have_dll
set "CODE=9009"
if exist "%REGSVR32%" goto :have_regsvr32
echo FAILED: regsvr32 is not there:
echo   "%REGSVR32%"
goto :end
:have_regsvr32

rem Unregistration removes keys from HKEY_LOCAL_MACHINE, which needs administrator rights;
rem "net session" answers only to an administrator, but also fails for one while the
rem Server service is stopped; "fsutil dirty query" then still tells. (Their exit code
rem is read on the next line: Wine's cmd runs what follows "&&" whatever the code was.)
set "ADMIN=0"
net session >nul 2>&1
if "%ERRORLEVEL%"=="0" set "ADMIN=1"
if "%ADMIN%"=="0" fsutil dirty query %SystemDrive% >nul 2>&1
if "%ADMIN%"=="0" if "%ERRORLEVEL%"=="0" set "ADMIN=1"
set "CODE=5"
if "%ADMIN%"=="1" goto :admin
echo FAILED: administrator rights are needed to unregister the driver.
echo Right-click uninstall.cmd and choose "Run as administrator".
goto :end
:admin

echo Unregistering "%DLL%"
echo   with "%REGSVR32%"
"%REGSVR32%" /u /s "%DLL%"
set "RC=%ERRORLEVEL%"
set "CODE=0"
if not "%RC%"=="0" goto :regsvr32_failed
echo OK: the Lambda 10 / 10-2 driver is no longer registered; this folder can be deleted.
goto :end
:regsvr32_failed
set "CODE=4"
set "WHY=regsvr32 itself failed, or the DLL stopped it."
if "%RC%"=="1" set "WHY=regsvr32 was called the wrong way."
if "%RC%"=="2" set "WHY=COM could not be started in regsvr32: OleInitialize failed."
if "%RC%"=="3" set "WHY=The DLL could not be loaded: a damaged or incomplete copy, or a 64-bit regsvr32 loading this 32-bit DLL."
if "%RC%"=="4" set "WHY=The DLL has no DllUnregisterServer: it is not this driver."
if "%RC%"=="5" set "WHY=The driver could not remove its registry keys: run as administrator."
echo FAILED: regsvr32 ended with code %RC%:
echo   %WHY%
echo The user guide (user-guide.html, "regsvr32's error codes") explains each code.

:end
if "%PAUSE_AT_END%"=="1" pause
exit /b %CODE%
