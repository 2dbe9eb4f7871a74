// shopen for Node.js: one "open" request of the platform's shell, answered
// with the shell's own verdict, by running the packaged shopen executable.
//
// The executable runs as a child process (never through a shell), so a
// request never blocks the event loop and never holds a thread of libuv's
// pool while an opener decides; its exit status and its one line are the
// verdict, exactly as on the command line.
'use strict';

const { spawn } = require('child_process');
const path = require('path');

// The failure table: each status, the stable name of its code (the
// constant of include/shopen.h) and the fixed line the tool writes.
const FAILURES = [
  [0, 'SHOPEN_OUT_OF_RESOURCES', 'The operating system is out of memory or resources.'],
  [1, 'SHOPEN_UNKNOWN_FAILURE', 'Unknown error'],
  [2, 'SHOPEN_FILE_NOT_FOUND', 'The specified file was not found.'],
  [3, 'SHOPEN_PATH_NOT_FOUND', 'The specified path was not found.'],
  [5, 'SHOPEN_ACCESS_DENIED', 'The operating system denied access to the specified file.'],
  [8, 'SHOPEN_OUT_OF_MEMORY', 'There was not enough memory to complete the operation.'],
  [11, 'SHOPEN_BAD_FORMAT', 'The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).'],
  [26, 'SHOPEN_SHARING_VIOLATION', 'A sharing violation occurred.'],
  [27, 'SHOPEN_ASSOCIATION_INCOMPLETE', 'The filename association is incomplete or invalid.'],
  [28, 'SHOPEN_DDE_TIMEOUT',
    'The DDE transaction could not be completed because the request timed out.'],
  [29, 'SHOPEN_DDE_FAILED', 'The DDE transaction failed.'],
  [30, 'SHOPEN_DDE_BUSY', 'The DDE transaction could not be completed because other DDE ' +
    'transactions were being processed.'],
  [31, 'SHOPEN_NO_ASSOCIATION',
    'There is no application associated with the given filename extension.'],
  [32, 'SHOPEN_DLL_NOT_FOUND', 'The specified dynamic-link library was not found.'],
];
const BY_LINE = new Map(FAILURES.map(([status, code, line]) => [line, { status, code }]));

// The platform packages, by process.platform and process.arch, as the
// release writes them (platforms.json).
const PLATFORMS = require('./platforms.json');

// The shell refused the request: `status` is the table's number, `code`
// its stable name, `message` its fixed line.
class ShopenError extends Error {
  constructor(status, code, message) {
    super(message);
    this.name = 'ShopenError';
    this.status = status;
    this.code = code;
  }
}

// A failure of this package rather than a verdict of the shell: no build
// for this platform, the executable missing or not started, killed, or
// answering as the tool never does.
function toolError(code, message, cause) {
  const error = new Error('shopen: ' + message, cause === undefined ? undefined : { cause });
  error.code = code;
  return error;
}

// The entry of platforms.json for a platform and architecture, its own keys alone.
function platformEntry(platform, arch) {
  const key = platform + ' ' + arch;
  return Object.prototype.hasOwnProperty.call(PLATFORMS, key) ? PLATFORMS[key] : undefined;
}

// The platform package's name for a platform and architecture, or null.
function platformPackage(platform, arch) {
  const entry = platformEntry(platform, arch);
  return entry === undefined ? null : entry.package;
}

function executableFor(platform, arch) {
  const entry = platformEntry(platform, arch);
  if (entry === undefined) {
    throw toolError('SHOPEN_NO_PLATFORM', 'no build for ' + platform + ' ' + arch +
      ' (there are builds for ' + Object.keys(PLATFORMS).join(', ') + ')');
  }
  let manifest;
  try {
    manifest = require.resolve(entry.package + '/package.json');
  } catch (cause) {
    throw toolError('SHOPEN_NOT_INSTALLED', 'the package ' + entry.package + ' for ' + platform +
      ' ' + arch + ' is not installed; npm leaves it out when optional dependencies are ' +
      'omitted (--omit=optional) or when it installed for another platform', cause);
  }
  return path.join(path.dirname(manifest), entry.executable);
}

// The packaged executable of this machine's platform (throws the errors
// above where there is none).
function executablePath() {
  return executableFor(process.platform, process.arch);
}

function checkString(value, name, optional) {
  if (optional && (value === undefined || value === null)) {
    return;
  }
  if (typeof value !== 'string') {
    throw new TypeError('shopen: ' + name + ' must be a string' + (optional ? ' when given' : ''));
  }
  // A C string ends at its first NUL: such a value cannot reach the shell whole.
  if (value.includes('\0')) {
    throw new TypeError('shopen: ' + name + ' must not contain a NUL character');
  }
}

// The verdict of one run of the tool, from how it ended and what it wrote.
function verdict(status, signal, output, errors) {
  if (signal !== null) {
    return toolError('SHOPEN_TOOL_KILLED', 'the executable was ended by ' + signal);
  }
  const text = output.toString('utf8');
  if (status === 0 && text === '') {
    return null;
  }
  // The Windows build ends its line with CR LF.
  const line = /^([^\r\n]*)\r?\n$/.exec(text);
  const failure = status === 1 && line !== null ? BY_LINE.get(line[1]) : undefined;
  if (failure !== undefined) {
    return new ShopenError(failure.status, failure.code, line[1]);
  }
  return toolError('SHOPEN_UNEXPECTED_OUTPUT', 'the executable ended with status ' + status +
    ' and wrote ' + JSON.stringify(text) +
    (errors.length ? ' (standard error: ' + JSON.stringify(errors.toString('utf8')) + ')' : ''));
}

// Asks the shell to open `target` (a document, folder, program or URL): a
// program is started with `parameters` (one string, split as the Windows
// shell splits it) in `directory`. Resolves once the shell took the
// request; rejects with a ShopenError carrying the shell's verdict.
function open(target, options) {
  return new Promise((resolve, reject) => {
    const { parameters, directory } = options || {};
    let executable;
    try {
      checkString(target, 'target', false);
      checkString(parameters, 'parameters', true);
      checkString(directory, 'directory', true);
      executable = executablePath();
    } catch (error) {
      reject(error);
      return;
    }
    const operands = [target];
    if (directory !== undefined && directory !== null) {
      operands.push(parameters == null ? '' : parameters, directory);
    } else if (parameters !== undefined && parameters !== null) {
      operands.push(parameters);
    }
    let child;
    try {
      child = spawn(executable, operands,
        { shell: false, windowsHide: true, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (cause) {
      reject(toolError('SHOPEN_NOT_STARTED', 'cannot start ' + executable + ': ' + cause.message,
        cause));
      return;
    }
    const output = [];
    const errors = [];
    let failedToStart = null;
    child.stdout.on('data', (chunk) => output.push(chunk));
    child.stderr.on('data', (chunk) => errors.push(chunk));
    child.on('error', (cause) => {
      failedToStart = toolError('SHOPEN_NOT_STARTED', 'cannot start ' + executable + ': ' +
        cause.message, cause);
    });
    child.on('close', (status, signal) => {
      if (failedToStart !== null) {
        reject(failedToStart);
        return;
      }
      const failure = verdict(status, signal, Buffer.concat(output), Buffer.concat(errors));
      if (failure === null) {
        resolve();
      } else {
        reject(failure);
      }
    });
  });
}

module.exports = { open, ShopenError, executablePath, platformPackage };
module.exports.default = open;
