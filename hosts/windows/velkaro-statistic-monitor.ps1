# velkaro-statistic for a script monitor on Windows that reads
# "Statistic.<name>:" and "Message.<name>:" pairs (at most ten) and takes the
# exit code as status (Windows PowerShell 5.1 or PowerShell 7). Use it as the
# monitor's PowerShell script body with the sensor's words in the $Words line
# below, or pass the words as the script's arguments (powershell -NoProfile
# -File velkaro-statistic-monitor.ps1 S7-300.Prf Id=x00.x11,Idx=1 #module).
#
# It changes into the profile folder (Velkaro's base directory), runs
# velkaro-statistic.exe and passes its lines on. Then it adds the pair
# "Error": "Statistic.Error: 0" after a read that gave channels,
# "Statistic.Error: 1" with the reason as "Message.Error: ..." when the run
# reported an error ("# Error: ..." or a message alone), wrote no channel
# (scan mode writes none) or ended with exit code 1 (the reason is then
# velkaro's line on standard error). Of velkaro-statistic's channels (ten at
# most) it passes the first nine on, so that the monitor, which reads ten
# pairs, always gets "Error". The exit code is always 0: the monitor
# shows Message lines only after exit code 0, so any other code would hide
# the reason. Give the "Error" statistic a critical threshold of 1 to have the
# monitor go critical on an error.

# ---- The profile folder and the folder of velkaro-statistic.exe: edit these
# ---- two lines (the environment variables VELKARO_PROFILES and VELKARO_BIN,
# ---- when set, win).
$Profiles = 'C:\ProgramData\Velkaro\Profiles'
$ProgramFolder = 'C:\Program Files\Velkaro'
# ---- The sensor's words, taken when the script gets no arguments, e.g.
# ---- @('S7-300.Prf', 'Id=x00.x11,Idx=1', '#module')
$Words = @()

if ($env:VELKARO_PROFILES) { $Profiles = $env:VELKARO_PROFILES }
if ($env:VELKARO_BIN) { $ProgramFolder = $env:VELKARO_BIN }
$Program = Join-Path $ProgramFolder 'velkaro-statistic.exe'
$Arguments = @($args)
if ($Arguments.Count -eq 0) { $Arguments = @($Words) }

# Writes the Error pair for a failed run and ends the script.
function Write-ErrorPair([string] $Reason) {
  Write-Output ('Message.Error: ' + ($Reason -replace '[\x00-\x1F\x7F]', ' '))
  Write-Output 'Statistic.Error: 1'
  exit 0
}

try {
  Set-Location -LiteralPath $Profiles -ErrorAction Stop
} catch {
  Write-ErrorPair "cannot change into the profile folder $Profiles"
}
# The program's working directory: PowerShell starts it in the current
# location; the process's own current directory follows for good measure.
[Environment]::CurrentDirectory = (Get-Location).ProviderPath
if (-not (Test-Path -LiteralPath $Program -PathType Leaf)) {
  Write-ErrorPair "$Program not found"
}

# Standard error comes back as error records among the output lines; they
# are told apart by type, so that the reason is velkaro's own line.
$lines = @()
$errors = @()
$ErrorActionPreference = 'Continue'
foreach ($item in @(& $Program @Arguments 2>&1)) {
  if ($item -is [System.Management.Automation.ErrorRecord]) {
    $errors += $item.ToString()
  } else {
    $lines += [string] $item
  }
}
$status = $LASTEXITCODE
# The monitor reads ten pairs, and the Error pair below must be one of them:
# the lines of every channel after the ninth (its Message and Statistic line
# and the blank line after them) are left out. Names in exact case, as the
# monitor reads them.
$order = New-Object 'System.Collections.Generic.Dictionary[string,int]'
$leftOut = $false
foreach ($line in $lines) {
  if ($line -cmatch '^(Message|Statistic)\.([^:]*)') {
    $name = $Matches[2]
    if (-not $order.ContainsKey($name)) { $order[$name] = $order.Count + 1 }
    if ($order[$name] -gt 9) { $leftOut = $true; continue }
  } elseif ($leftOut -and $line -eq '') {
    $leftOut = $false
    continue
  }
  $leftOut = $false
  Write-Output $line
}

if ($status -ne 0) {
  $reason = @($errors | Where-Object { $_.Trim() }) | Select-Object -Last 1
  if (-not $reason) { $reason = "velkaro-statistic ended with exit code $status" }
  Write-ErrorPair $reason
}
# An error in the document: "# Error: <text>", or before the connection the
# message alone as the first line.
foreach ($line in $lines) {
  if ($line.StartsWith('# Error: ')) { Write-ErrorPair $line.Substring(9) }
  if ($line.Trim() -and -not $line.StartsWith('#') -and
      -not $line.StartsWith('Message.') -and -not $line.StartsWith('Statistic.')) {
    Write-ErrorPair $line
  }
}
if (-not @($lines | Where-Object { $_.StartsWith('Statistic.') })) {
  $closing = @($lines | Where-Object { $_.StartsWith('# ') }) | Select-Object -First 1
  if ($closing) {
    Write-ErrorPair ('no channel in the result: ' + $closing.Substring(2))
  }
  Write-ErrorPair 'no channel in the result'
}
Write-Output 'Message.Error: none'
Write-Output 'Statistic.Error: 0'
exit 0
