#!/usr/bin/env node
// Postinstall script of @acme/tool: downloads the program for this machine
// from the GitHub release, checks it against the release's CHECKSUMS.txt and
// unpacks it into bin/.
'use strict';

const { spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');

const VERSION = "1.2.3";
const REPOSITORY = "acme/tool";
const BINARY_NAME = "tool";
const RELEASE_URL = "https://github.com/acme/tool/releases/download/v1.2.3";
const CHECKSUM_LIST = 'CHECKSUMS.txt';
const MAX_REDIRECTS = 10;

const PLATFORMS = { darwin: 'darwin', linux: 'linux', win32: 'windows' };
const ARCHES = { x64: 'amd64', arm64: 'arm64' };

// GET url into memory, following redirections; anything but 200 fails.
function download(url, redirects) {
  return new Promise((resolve, reject) => {
    const parsed = new URL(url);
    const client = parsed.protocol === 'https:' ? https : parsed.protocol === 'http:' ? http : null;
    if (client === null) {
      reject(new Error('Failed to download ' + url + ': unsupported protocol ' + parsed.protocol));
      return;
    }
    const request = client.get(parsed, (response) => {
      const status = response.statusCode;
      if (status >= 300 && status < 400 && response.headers.location) {
        response.resume();
        const next = new URL(response.headers.location, url);
        if (redirects >= MAX_REDIRECTS) {
          reject(new Error('Failed to download ' + url + ': too many redirects'));
        } else if (parsed.protocol === 'https:' && next.protocol !== 'https:') {
          // Never let a redirection drop the download to plain HTTP.
          reject(new Error('Failed to download ' + url + ': redirected to ' + next.protocol));
        } else {
          resolve(download(next.toString(), redirects + 1));
        }
        return;
      }
      if (status !== 200) {
        response.resume();
        reject(new Error('Failed to download ' + url + ': HTTP ' + status));
        return;
      }
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve(Buffer.concat(chunks)));
      response.on('error', reject);
    });
    request.on('error', reject);
  });
}

// "<sha256>  <file name>" lines, as sha256sum writes them.
function parseChecksums(text) {
  const sums = new Map();
  for (const line of text.split('\n')) {
    const parts = line.trim().split(/\s+/);
    if (parts.length === 2) {
      sums.set(parts[1].replace(/^\*/, ''), parts[0].toLowerCase());
    }
  }
  return sums;
}

function quotePowerShell(text) {
  return "'" + text.replace(/'/g, "''") + "'";
}

function extract(archivePath, binDir, isWindows) {
  if (isWindows) {
    const command = 'Expand-Archive -Path ' + quotePowerShell(archivePath) +
      ' -DestinationPath ' + quotePowerShell(binDir) + ' -Force';
    const result = spawnSync('powershell', ['-command', command], { stdio: 'ignore' });
    if (result.status !== 0) {
      throw new Error('Failed to extract zip');
    }
  } else {
    const result = spawnSync('tar', ['-xzf', archivePath, '-C', binDir], { stdio: 'ignore' });
    if (result.status !== 0) {
      throw new Error('Failed to extract tar.gz');
    }
  }
}

async function install() {
  const platform = PLATFORMS[process.platform];
  const arch = ARCHES[process.arch];
  if (!platform || !arch) {
    console.error('Unsupported platform: ' + process.platform + '/' + process.arch);
    process.exit(1);
  }
  const isWindows = platform === 'windows';
  const binDir = path.join(__dirname, 'bin');
  const binPath = path.join(binDir, BINARY_NAME + (isWindows ? '.exe' : ''));

  if (fs.existsSync(binPath)) {
    console.log(BINARY_NAME + ' binary already installed');
    return;
  }

  console.log('Installing ' + BINARY_NAME + ' v' + VERSION + ' for ' + platform + '/' + arch + '...');
  fs.mkdirSync(binDir, { recursive: true });

  const archiveName = BINARY_NAME + '_' + platform + '_' + arch + (isWindows ? '.zip' : '.tar.gz');
  let checksums;
  try {
    checksums = parseChecksums((await download(RELEASE_URL + '/' + CHECKSUM_LIST, 0)).toString('utf8'));
  } catch (err) {
    throw new Error('could not fetch ' + CHECKSUM_LIST + ' of ' + REPOSITORY + ' ' + VERSION +
      ', refusing to install an unverified binary: ' + err.message);
  }
  const expected = checksums.get(archiveName);
  if (!expected) {
    throw new Error(CHECKSUM_LIST + ' has no entry for ' + archiveName +
      ', refusing to install an unverified binary');
  }

  const url = RELEASE_URL + '/' + archiveName;
  console.log('Downloading from ' + url);
  const data = await download(url, 0);

  const actual = crypto.createHash('sha256').update(data).digest('hex');
  if (actual !== expected) {
    console.error('Checksum verification failed!');
    console.error('Expected ' + expected + ' for ' + archiveName + ', got ' + actual);
    process.exit(1);
  }
  console.log('Checksum verified');

  const archivePath = path.join(binDir, isWindows ? 'temp.zip' : 'temp.tar.gz');
  try {
    fs.writeFileSync(archivePath, data);
    extract(archivePath, binDir, isWindows);
  } finally {
    fs.rmSync(archivePath, { force: true });
  }

  if (!isWindows) {
    fs.chmodSync(binPath, 0o755);
  }
  console.log(BINARY_NAME + ' installed successfully');
}

install().catch((err) => {
  console.error('Installation failed: ' + err.message);
  process.exit(1);
});
