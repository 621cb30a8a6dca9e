@echo off
rem Korvel Desktop Tools @PROJECT_VERSION@: the end-to-end tests on this
rem machine, against the shipped 32-bit programs in programs\ (README.txt).
rem   run-tests.cmd [TEST...]   every test program, or the ones named
rem Needs an administrator's rights. The last line it prints is the summary;
rem results\ keeps each program's output and screenshots.
setlocal
"%~dp0programs\korvel_kit_runner.exe" %*
set status=%ERRORLEVEL%
rem Started from Explorer ("Run as administrator"), the window would close
rem before the summary could be read.
if not defined KORVEL_KIT_UNATTENDED (
  echo %CMDCMDLINE% | "%SystemRoot%\system32\find.exe" /i "%~nx0" >nul && pause
)
exit /b %status%
