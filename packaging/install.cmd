@echo off
rem Registers the Lambda 10 / 10-2 driver (bkw_d_lambda10.dll, in this folder) with
rem Windows, so that the imaging application and lambda10-host.exe find it.
rem Run it as administrator: right-click install.cmd, "Run as administrator".
rem   install.cmd [/quiet]     /quiet: no pause at the end
rem
rem The driver is a 32-bit DLL: on 64-bit Windows only the 32-bit regsvr32 in
rem SysWOW64 can load it; the one in System32 there is 64-bit and fails with code 3.
rem LAMBDA10_REGSVR32 and LAMBDA10_DLL, when set, name another regsvr32 or another
rem DLL (the project's own tests use them; a user needs neither).
rem
rem The folder may be anything a lab unpacks into ("C:\Program Files (x86)\...", a name
rem with "&" or accented letters). So a path is only ever expanded in quotes or with
rem !delayed! expansion, which inserts the text after the line has been parsed: a ")"
rem or "&" in it can then neither end a bracketed block nor start another command.
rem Paths are read before delayed expansion is on, because that would eat a "!" in them.
setlocal DisableDelayedExpansion
set "DLL=%~dp0bkw_d_lambda10.dll"
if defined LAMBDA10_DLL set "DLL=%LAMBDA10_DLL%"
set "REGSVR32=%SystemRoot%\System32\regsvr32.exe"
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" set "REGSVR32=%SystemRoot%\SysWOW64\regsvr32.exe"
if defined LAMBDA10_REGSVR32 set "REGSVR32=%LAMBDA10_REGSVR32%"
set "ARG=%~1"

rem Started from Explorer (a double-click or "Run as administrator"), the window closes
rem the moment the script ends: pause, so the OK or FAILED line can be read. Explorer
rem starts "cmd.exe /c" with this script's path; a console the user typed into has a
rem command line of its own, and /quiet is for scripts. The command line is looked at
rem without its quotes, so that the path in it stays inside the quotes of "set"; the
rem second pass empties what an undefined CMDCMDLINE leaves (Wine's cmd has none).
set "SELF=%~nx0"
set "LINE="
call set "LINE=%%CMDCMDLINE:"=%%"
call set "LINE=%%LINE:"=%%"
call set "LINE_NO_C=%%LINE:/c =%%"
call set "LINE_NO_SELF=%%LINE:%SELF%=%%"
setlocal EnableDelayedExpansion
set "PAUSE_AT_END=0"
if /i not "!ARG!"=="/quiet" if /i not "!LINE_NO_C!"=="!LINE!" if /i not "!LINE_NO_SELF!"=="!LINE!" set "PAUSE_AT_END=1"

set "CODE=3"
if not exist "!DLL!" (
  echo FAILED: the driver is not there:
  echo   !DLL!
  echo Unpack the whole package into one folder and run install.cmd from that folder.
  goto :end
)
set "CODE=9009"
if not exist "!REGSVR32!" (
  echo FAILED: regsvr32 is not there:
  echo   !REGSVR32!
  goto :end
)

rem Registration writes to HKEY_LOCAL_MACHINE, which needs administrator rights;
rem "net session" answers only to an administrator, but also fails for one while the
rem Server service is stopped; "fsutil dirty query" then still tells.
set "ADMIN=0"
net session >nul 2>&1 && set "ADMIN=1"
if "!ADMIN!"=="0" fsutil dirty query %SystemDrive% >nul 2>&1 && set "ADMIN=1"
set "CODE=5"
if "!ADMIN!"=="0" (
  echo FAILED: administrator rights are needed to register the driver.
  echo Right-click install.cmd and choose "Run as administrator".
  goto :end
)

echo Registering !DLL!
echo   with !REGSVR32!
"!REGSVR32!" /s "!DLL!"
set "CODE=!ERRORLEVEL!"
if "!CODE!"=="0" (
  echo OK: the Lambda 10 / 10-2 driver is registered as Lambda10.Lambda10Dev.
  echo Check it with: lambda10-host.exe --version
  goto :end
)
echo FAILED: regsvr32 ended with code !CODE!:
if "!CODE!"=="1" echo   regsvr32 was called the wrong way.
if "!CODE!"=="2" echo   COM could not be started in regsvr32: OleInitialize failed.
if "!CODE!"=="3" echo   The DLL could not be loaded: a damaged or incomplete copy, or a 64-bit regsvr32 loading this 32-bit DLL.
if "!CODE!"=="4" echo   The DLL has no DllRegisterServer: it is not this driver.
if "!CODE!"=="5" echo   The driver could not write its registry keys: run as administrator.
echo The user guide (user-guide.html, "Installing on Windows") explains each code.

:end
if "!PAUSE_AT_END!"=="1" pause
exit /b !CODE!
