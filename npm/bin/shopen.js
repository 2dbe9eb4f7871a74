#!/usr/bin/env node
// The shopen command, from npm: the packaged executable run with this
// command's operands, its exit status and output passed on unchanged.
'use strict';

const { spawnSync } = require('child_process');
const os = require('os');
const { executablePath } = require('../index.js');

function fail(message) {
  process.stderr.write(message + '\n');
  // What a shell answers for a command it cannot run.
  process.exit(127);
}

let executable;
try {
  executable = executablePath();
} catch (error) {
  fail(error.message);
}
const done = spawnSync(executable, process.argv.slice(2), { stdio: 'inherit', shell: false });
if (done.error) {
  fail('shopen: cannot start ' + executable + ': ' + done.error.message);
}
if (done.signal) {
  // Ended as the tool was; a signal Node.js ignores (SIGPIPE) ends it as a shell reports one.
  process.kill(process.pid, done.signal);
  process.exit(128 + os.constants.signals[done.signal]);
}
process.exit(done.status);
