$ErrorActionPreference = 'Stop'
$toolsDir = "$(Split-Path -parent $MyInvocation.MyCommand.Definition)"
$url64 = 'https://github.com/acme/tool/releases/download/v1.2.3/tool_windows_amd64.zip'

$packageArgs = @{
  packageName    = 'tool'
  unzipLocation  = $toolsDir
  url64bit       = $url64
  checksum64     = '5555555555555555555555555555555555555555555555555555555555555555'
  checksumType64 = 'sha256'
}

Install-ChocolateyZipPackage @packageArgs
