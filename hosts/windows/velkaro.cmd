@echo off
rem Velkaro as a PRTG "EXE/Script Advanced" sensor: copy this file into the
rem "Custom Sensors\EXEXML" folder of the probe's program folder and pick it
rem as the sensor's EXE/Script. In the sensor's Parameters field, put every
rem word that holds a blank or one of & | < > ^ ( ) in double quotes, e.g.
rem
rem   S7-300.Prf Id=x00.x11,Idx=1 "#pump&valve"
rem
rem It changes into the profile folder (Velkaro's base directory, where the
rem profiles are read from and where profiler runs write Profiler.Trc), runs
rem velkaro.exe with the parameters and hands PRTG the result document and
rem exit code 0. When velkaro.exe ended with exit code 1, or wrote no
rem complete document ("* Trace-File failed...", nothing, or a document cut
rem off), PRTG gets <Prtg><Error>1</Error><Text>reason</Text></Prtg> instead,
rem the reason being velkaro's line on standard error (or its output) as XML
rem text in printable ASCII. The parameters are handed to velkaro.exe on its
rem command line as cmd read them: this script never copies or echoes them.
setlocal EnableExtensions DisableDelayedExpansion

rem ---- The profile folder and the folder of velkaro.exe: edit these two
rem ---- lines (the environment variables VELKARO_PROFILES and VELKARO_BIN,
rem ---- when set, win).
set "profile_folder=C:\ProgramData\Velkaro\Profiles"
set "program_folder=C:\Program Files\Velkaro"

if defined VELKARO_PROFILES set "profile_folder=%VELKARO_PROFILES%"
if defined VELKARO_BIN set "program_folder=%VELKARO_BIN%"
set "work="
set "reason="
set "first="
set "last="
set "complete="

if not exist "%profile_folder%\" goto no_profile_folder
rem "(call )" clears ERRORLEVEL, which cd and mkdir set only on failure.
(call )
cd /d "%profile_folder%"
if errorlevel 1 goto no_profile_folder
if not exist "%program_folder%\velkaro.exe" goto no_program

rem A temporary folder of its own: mkdir fails when the name is taken, so of
rem two runs started at the same moment (same RANDOM sequence) the second
rem takes the next name.
set /a tries=0
:make_work
set /a tries+=1
if %tries% GTR 50 goto no_work
set "work=%TEMP%\velkaro-%RANDOM%%RANDOM%"
(call )
mkdir "%work%" 2>nul
if errorlevel 1 goto make_work

"%program_folder%\velkaro.exe" %* >"%work%\out" 2>"%work%\err"
set "status=%ERRORLEVEL%"

rem Complete: "<Prtg>" the first and "</Prtg>" the last line that is not
rem empty, and exit code 0. The lines are compared only through delayed
rem expansion, never parsed.
for /f "usebackq delims=" %%L in ("%work%\out") do (
  if not defined first set "first=%%L"
  set "last=%%L"
)
setlocal EnableDelayedExpansion
set "ok="
if "!status!"=="0" if "!first!"=="<Prtg>" if "!last!"=="</Prtg>" set "ok=1"
if defined first if not "!first!"=="<Prtg>" set "ok=%ok%text"
endlocal & set "complete=%ok%"
if "%complete%"=="1" (
  type "%work%\out"
  goto finish
)
set /p "reason=" <"%work%\err"
rem Output that is no document at all ("* Trace-File failed...") is the
rem reason when standard error is empty.
if not defined reason if "%complete%"=="text" set /p "reason=" <"%work%\out"
if not defined reason (
  set "reason=velkaro.exe wrote no complete result document (exit code %status%)"
)
goto report_error

:no_profile_folder
set "reason=velkaro.cmd: cannot change into the profile folder %profile_folder%"
goto report_error
:no_program
set "reason=velkaro.cmd: no velkaro.exe in %program_folder%"
goto report_error
:no_work
set "reason=velkaro.cmd: cannot create a temporary folder in %TEMP%"
set "work="
goto report_error

:report_error
rem The reason as XML text, one character at a time: & < > as entities,
rem ! % ^ as character references, the other printable ASCII characters as
rem they are, every other character as "?". Double quotes become single ones
rem first, so that every line below keeps its quoting.
set "reason=%reason:"='%"
set "text="
set /a i=0
:escape_next
if %i% GEQ 500 goto escape_done
set "c="
call set "c=%%reason:~%i%,1%%"
if not defined c goto escape_done
set "k="
rem CALL doubles a caret.
if "%c%"=="^^" set "c=^"
if "%c%"=="&" set "k=&amp;"
if "%c%"=="<" set "k=&lt;"
if "%c%"==">" set "k=&gt;"
if "%c%"=="!" set "k=&#33;"
if "%c%"=="%%" set "k=&#37;"
if "%c%"=="^" set "k=&#94;"
if "%c%"==" " set "k= "
if "%c%"=="(" set "k=("
if "%c%"==")" set "k=)"
if "%c%"=="*" set "k=*"
if "%c%"=="," set "k=,"
if "%c%"==";" set "k=;"
if "%c%"=="=" set "k=="
if "%c%"=="?" set "k=?"
if "%c%"=="|" set "k=|"
if not defined k for %%a in (# $ ' + - . / : @ [ \ ] _ ` { } ~) do (
  if "%c%"=="%%a" set "k=%%a"
)
if not defined k for %%a in (0 1 2 3 4 5 6 7 8 9 a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P Q R S T U V W X Y Z) do (
  if "%c%"=="%%a" set "k=%%a"
)
if not defined k set "k=?"
set "text=%text%%k%"
set /a i+=1
goto escape_next
:escape_done
set "head=<Prtg><Error>1</Error><Text>"
set "tail=</Text></Prtg>"
setlocal EnableDelayedExpansion
echo !head!!text!!tail!
endlocal

:finish
if defined work if exist "%work%\" rd /s /q "%work%" 2>nul
exit /b 0
