#!/usr/bin/env node
// Launcher of @acme/tool: runs the program that install.js downloaded,
// with this command's arguments and terminal.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');

const PACKAGE = "@acme/tool";
const BINARY_NAME = "tool";

const binPath = path.join(__dirname, BINARY_NAME + (process.platform === 'win32' ? '.exe' : ''));

if (!fs.existsSync(binPath)) {
  console.error('Binary not found at ' + binPath);
  console.error('Try reinstalling the package: npm install -g ' + PACKAGE);
  process.exit(1);
}

const child = spawn(binPath, process.argv.slice(2), { stdio: 'inherit', windowsHide: true });

child.on('error', (err) => {
  console.error('Failed to start ' + BINARY_NAME + ': ' + err.message);
  process.exit(1);
});

child.on('exit', (code, signal) => {
  if (signal) {
    // End the way the program ended, so callers see the same signal.
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code === null ? 0 : code);
});
