// The npm packages: packed by tools/npm_package.py, installed from an npm
// cache of the test's own with no network, npm itself choosing the
// platform package, then the API and the command over the real tool.
//
//   node tests/suites/test_npm.mjs --probe build/native/tests/launch-probe \
//        --recording build/native/tests/shopen-recording
//
// Skips (exit 77) when a build or tool is missing, except under CI.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const SOURCE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const option = (name) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? path.resolve(process.argv[at + 1]) : null;
};
const PROBE = option('--probe');
const RECORDING = option('--recording');

function missing(what) {
  if (process.env.CI === 'true') {
    console.log('test_npm.mjs: ' + what + ' (required under CI)');
    process.exit(1);
  }
  console.log('test_npm.mjs: skipping: ' + what);
  process.exit(77);
}

// What tools/project.py and the suites' Python tables say, read once.
const python = (code) => JSON.parse(execFileSync('python3', ['-c', code],
  { cwd: path.join(SOURCE, 'tests', 'lib'), encoding: 'utf8' }));
const ROWS = python(`
import json, sys
sys.path.insert(0, "../../tools")
import npm_package, project
print(json.dumps({"name": npm_package.NAME, "version": project.project_version(),
                  "rows": [dict(preset=p, platform=n[0], arch=n[1],
                                kind=project.BY_PRESET[p].kind,
                                wsl=project.WSL_BUILDS.get(p))
                           for p, n in sorted(project.NPM_TARGETS.items())]}))`);
const TABLES = python(`
import json, launcher_cases as cases, conformance_cases as conformance
print(json.dumps({"messages": {k: v.decode().rstrip() for k, v in cases.MESSAGES.items()},
                  "unknown": cases.UNKNOWN.decode().rstrip(),
                  "statuses": cases.status_cases(64),
                  "cases": conformance.CASES, "documents": conformance.DOCUMENTS,
                  "opened": conformance.OPENED_DOCUMENT,
                  "program": conformance.PROGRAM_UNDER_A_DOCUMENT_NAME}))`);
// The code of each status: the constants of include/shopen.h.
const CODES = {};
for (const [, name, value] of fs.readFileSync(path.join(SOURCE, 'include', 'shopen.h'), 'utf8')
  .matchAll(/^#define (SHOPEN_[A-Z_]+) (\d+)$/gm)) {
  if (name !== 'SHOPEN_LAST_FAILURE') CODES[value] = name;
}

const built = (row) => path.join(SOURCE, 'build', row.preset,
  row.kind === 'windows' ? 'shopen.exe' : 'shopen');
const unbuilt = ROWS.rows.filter((row) => !fs.existsSync(built(row))).map((row) => row.preset);
if (unbuilt.length) missing('not built: ' + unbuilt.join(', '));
if (!PROBE || !RECORDING || !fs.existsSync(PROBE) || !fs.existsSync(RECORDING)) {
  missing('no --probe and --recording of the native build');
}
if (process.platform !== 'linux') missing('the tool is run on Linux only');
for (const tool of ['gio', 'update-mime-database']) {
  if (spawnSync('sh', ['-c', 'command -v ' + tool]).status !== 0) missing(tool + ' is not installed');
}

// npm with --os and --cpu (10.2 and later): the one tests/run-all pins, else PATH's.
function findNpm() {
  const pinned = path.join(SOURCE, 'build', 'tools', 'npm', 'node_modules', 'npm', 'bin',
    'npm-cli.js');
  for (const command of [[process.execPath, pinned], ['npm']]) {
    if (command.length === 2 && !fs.existsSync(pinned)) continue;
    const done = spawnSync(command[0], command.slice(1).concat(['--version']), { encoding: 'utf8' });
    const [major, minor] = (done.stdout || '').trim().split('.').map(Number);
    if (done.status === 0 && (major > 10 || (major === 10 && minor >= 2))) return command;
  }
  return null;
}
const NPM = findNpm();
if (NPM === null) missing('no npm 10.2 or later (tests/run-all pins one in build/tools/npm)');

const WORK = fs.mkdtempSync(path.join(os.tmpdir(), 'shopen-npm-'));
process.on('exit', () => fs.rmSync(WORK, { recursive: true, force: true }));
const MAIN = ROWS.name;
const VERSION = ROWS.version;
const HERE = ROWS.rows.find((row) => row.platform === process.platform &&
  row.arch === process.arch);
if (!HERE) missing('no package for ' + process.platform + ' ' + process.arch);
const pkg = (row) => MAIN + '-' + row.platform + '-' + row.arch;

// The packages, as the release packs them.
const DIST = path.join(WORK, 'dist');
execFileSync('python3', [path.join(SOURCE, 'tools', 'npm_package.py'), DIST]);
const tarball = (name) => path.join(DIST, name + '-' + VERSION + '.tgz');

function npm(args, cwd) {
  return spawnSync(NPM[0], NPM.slice(1).concat(args), { cwd, encoding: 'utf8' });
}

// The cache: filled once from a registry served here on the loopback,
// which is then closed, so that every install below is npm's offline one.
const CACHE = path.join(WORK, 'cache');
let REGISTRY;
{
  const names = [MAIN].concat(ROWS.rows.map(pkg));
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(request.url.slice(1));
    const file = name.startsWith('-/') ? path.join(DIST, name.slice(2)) : null;
    if (file && fs.existsSync(file)) {
      response.writeHead(200, { 'content-type': 'application/octet-stream' });
      response.end(fs.readFileSync(file));
    } else if (names.includes(name)) {
      const data = fs.readFileSync(tarball(name));
      const manifest = JSON.parse(execFileSync('tar', ['-xzOf', tarball(name),
        'package/package.json'], { encoding: 'utf8' }));
      manifest.dist = {
        tarball: REGISTRY + '-/' + path.basename(tarball(name)),
        integrity: 'sha512-' + createHash('sha512').update(data).digest('base64'),
        shasum: createHash('sha1').update(data).digest('hex'),
      };
      response.writeHead(200, { 'content-type': 'application/json',
        'cache-control': 'public, max-age=31536000' });
      response.end(JSON.stringify({ name, 'dist-tags': { latest: VERSION },
        versions: { [VERSION]: manifest } }));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  REGISTRY = 'http://127.0.0.1:' + server.address().port + '/';
  const added = await new Promise((resolve) => {
    const args = NPM.slice(1).concat(['cache', 'add', '--cache', CACHE, '--registry', REGISTRY,
      '--loglevel=error'], names.map((name) => name + '@' + VERSION));
    const child = spawn(NPM[0], args, { stdio: 'inherit' });
    child.on('close', resolve);
  });
  await new Promise((resolve) => server.close(resolve));
  assert.equal(added, 0, 'npm cache add');
}

// Installs the main package alone into a fresh folder, offline; returns
// the folder and the packages npm put in node_modules.
let installs = 0;
function install(extra = []) {
  const folder = path.join(WORK, 'app-' + ++installs);
  fs.mkdirSync(folder);
  fs.writeFileSync(path.join(folder, 'package.json'), '{"name": "app", "private": true}\n');
  const done = npm(['install', '--offline', '--cache', CACHE, '--registry', REGISTRY,
    '--no-audit', '--no-fund', '--loglevel=error', MAIN + '@' + VERSION].concat(extra), folder);
  assert.equal(done.status, 0, done.stderr);
  const modules = fs.readdirSync(path.join(folder, 'node_modules')).filter((n) => n[0] !== '.');
  return { folder, modules: modules.sort() };
}
const require = createRequire(import.meta.url);
const APP = install();
const shopen = require(path.join(APP.folder, 'node_modules', MAIN));

test('npm installs the main package and this platform\'s alone', () => {
  assert.deepEqual(APP.modules, [MAIN, pkg(HERE)].sort());
  assert.equal(shopen.executablePath(), path.join(APP.folder, 'node_modules', pkg(HERE),
    'bin', 'shopen'));
});

test('npm chooses each platform\'s package, and none where there is none', () => {
  const table = ROWS.rows.map((row) => [row.platform, row.arch, pkg(row)])
    .concat([['freebsd', 'x64', null], ['linux', 'ia32', null], ['win32', 'arm', null]]);
  for (const [platform, arch, expected] of table) {
    const chosen = install(['--os', platform, '--cpu', arch]).modules;
    assert.deepEqual(chosen, [MAIN].concat(expected ? [expected] : []).sort(), platform + ' ' + arch);
    assert.equal(shopen.platformPackage(platform, arch), expected, platform + ' ' + arch);
  }
});

// A node that takes itself for `platform` `arch` and asks for `target`
// through the package in `folder`: the rejection's code and message.
function rejectionAs(folder, platform, arch) {
  const script = `
    Object.defineProperty(process, 'platform', { value: ${JSON.stringify(platform)} });
    Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} });
    require(${JSON.stringify(MAIN)}).open('x').then(() => console.log('resolved'),
      (error) => console.log(JSON.stringify([error.code, error.message])));`;
  const done = spawnSync(process.execPath, ['-e', script], { cwd: folder, encoding: 'utf8' });
  return JSON.parse(done.stdout);
}

test('where no package fits, the error names the platform', () => {
  const [code, message] = rejectionAs(APP.folder, 'freebsd', 'x64');
  assert.equal(code, 'SHOPEN_NO_PLATFORM');
  assert.match(message, /^shopen: no build for freebsd x64 \(there are builds for .*linux x64/);
  // Installed for another platform, this one's package is not there.
  const elsewhere = install(['--os', 'win32', '--cpu', 'x64']).folder;
  const [other, text] = rejectionAs(elsewhere, process.platform, process.arch);
  assert.equal(other, 'SHOPEN_NOT_INSTALLED');
  assert.match(text, new RegExp('the package ' + pkg(HERE) + ' for ' + process.platform + ' '));
});

test('each package holds its files, and runs nothing at install', () => {
  const read = (file, member) => execFileSync('tar', ['-xzOf', file, 'package/' + member]);
  const names = (file) => execFileSync('tar', ['-tvzf', file], { encoding: 'utf8' })
    .trim().split('\n').map((line) => {
      const fields = line.split(/\s+/);
      return fields[0] + ' ' + fields[fields.length - 1];
    }).sort();
  for (const row of ROWS.rows) {
    const file = tarball(pkg(row));
    const executable = row.kind === 'windows' ? 'bin/shopen.exe' : 'bin/shopen';
    const carried = { [executable]: built(row) };
    if (row.wsl) carried['lib/shopen/shopen.exe'] = path.join(SOURCE, 'build', row.wsl, 'shopen.exe');
    assert.deepEqual(names(file), ['-rw-r--r-- package/LICENSE', '-rw-r--r-- package/README.md',
      '-rw-r--r-- package/package.json'].concat(Object.keys(carried)
      .map((name) => '-rwxr-xr-x package/' + name)).sort(), row.preset);
    for (const [member, source] of Object.entries(carried)) {
      assert.ok(read(file, member).equals(fs.readFileSync(source)), row.preset + ' ' + member);
    }
    const manifest = JSON.parse(read(file, 'package.json'));
    assert.deepEqual([manifest.name, manifest.version, manifest.os, manifest.cpu, manifest.scripts],
      [pkg(row), VERSION, [row.platform], [row.arch], undefined]);
  }
  const main = JSON.parse(read(tarball(MAIN), 'package.json'));
  assert.equal(main.scripts, undefined);
  assert.deepEqual(main.optionalDependencies,
    Object.fromEntries(ROWS.rows.map((row) => [pkg(row), VERSION])));
});

test('the ES module and CommonJS entries are one', () => {
  const script = `import shopen, { open, ShopenError } from '${MAIN}';
    import { createRequire } from 'node:module';
    const cjs = createRequire(process.cwd() + '/')('${MAIN}');
    console.log(JSON.stringify([open === cjs.open, shopen === cjs.open,
      ShopenError === cjs.ShopenError, typeof open]));`;
  const done = spawnSync(process.execPath, ['--input-type=module', '-e', script],
    { cwd: APP.folder, encoding: 'utf8' });
  assert.equal(done.stdout.trim(), '[true,true,true,"function"]', done.stderr);
});

// A folder for the probe's records, and the environment the tool runs in.
function sandbox() {
  const root = fs.mkdtempSync(path.join(WORK, 'sandbox-'));
  fs.copyFileSync(PROBE, path.join(root, 'probe'));
  fs.chmodSync(path.join(root, 'probe'), 0o755);
  return root;
}
// The probe runs on its own once started: its record is waited for (and
// its absence after 30 s fails the test).
async function takeRecord(root) {
  const file = path.join(root, 'record.json');
  for (let waited = 0; !fs.existsSync(file) && waited < 30000; waited += 10) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const record = JSON.parse(fs.readFileSync(file, 'utf8'));
  fs.unlinkSync(file);
  const text = (hex) => Buffer.from(hex, 'hex').toString();
  return { argv: record.argv.map(text), cwd: text(record.cwd) };
}

// A display that answers, as gio_desktop.py's: every connection taken and closed.
const DISPLAY = path.join(WORK, 'wayland-shopen');
const displayServer = net.createServer((connection) => connection.destroy()).listen(DISPLAY);
displayServer.unref();

// Runs `body` with the process's environment and folder as given, as the
// tool inherits them from the API's child process.
async function within(env, cwd, body) {
  const saved = { ...process.env };
  const savedCwd = process.cwd();
  for (const name of Object.keys(process.env)) delete process.env[name];
  Object.assign(process.env, env);
  process.chdir(cwd);
  try {
    return await body();
  } finally {
    for (const name of Object.keys(process.env)) delete process.env[name];
    Object.assign(process.env, saved);
    process.chdir(savedCwd);
  }
}

function sessionEnv(root, extra = {}) {
  return { PATH: '/usr/bin:/bin', PROBE_RECORD: path.join(root, 'record.json'),
    WAYLAND_DISPLAY: DISPLAY, HOME: root, ...extra };
}

// gio_desktop.py's desktop: text/plain and *.shlexec open in the probe.
function desktopEnv(root) {
  const env = JSON.parse(execFileSync('python3', ['-c', `
import json, os, sys
import gio_desktop
env = gio_desktop.desktop_env(sys.argv[1], sys.argv[2], {})
env.pop("WAYLAND_DISPLAY")
print(json.dumps(env))`, root, path.join(root, 'probe')],
  { cwd: path.join(SOURCE, 'tests', 'lib'), encoding: 'utf8' }));
  const gio = execFileSync('sh', ['-c', 'command -v gio'], { encoding: 'utf8' }).trim();
  return { ...sessionEnv(root), ...env, PATH: path.dirname(gio) };
}

// How a promise settled: null for resolved, else the rejection's fields.
const settled = (promise, from = shopen) => promise.then(() => null,
  (error) => ({ name: error.name, status: error.status, code: error.code, message: error.message,
    shopen: error instanceof from.ShopenError }));
const refusal = (status) => ({ name: 'ShopenError', status, code: CODES[status],
  message: TABLES.messages[status] || TABLES.unknown, shopen: true });

test('the shell decides as the core suites\' table says, through the real gio', async () => {
  const root = sandbox();
  for (const name of TABLES.documents) fs.writeFileSync(path.join(root, name), 'a document\n');
  fs.copyFileSync(PROBE, path.join(root, TABLES.program));
  fs.chmodSync(path.join(root, TABLES.program), 0o755);
  const env = desktopEnv(root);
  await within(env, root, async () => {
    for (const [operands, expected] of TABLES.cases) {
      const [target, parameters, directory] = operands;
      const outcome = await settled(shopen.open(target, { parameters, directory }));
      if (expected in TABLES.opened) {
        assert.equal(outcome, null, JSON.stringify(operands));
        assert.deepEqual((await takeRecord(root)).argv,
          [path.join(root, 'probe'), path.join(root, TABLES.opened[expected])]);
      } else {
        assert.deepEqual(outcome, refusal(expected), JSON.stringify(operands));
        assert.ok(!fs.existsSync(path.join(root, 'record.json')), 'the program was started');
      }
    }
    // A file nothing opens.
    fs.writeFileSync(path.join(root, 'blob.zzqx'), Buffer.alloc(1024, 7));
    assert.deepEqual(await settled(shopen.open('blob.zzqx')), refusal(31));
  });
});

test('a URL goes to BROWSER; parameters and folder reach the program exactly', async () => {
  const root = sandbox();
  const probe = path.join(root, 'probe');
  fs.mkdirSync(path.join(root, 'work dir'));
  const url = 'https://example.invalid/a?b=c&d=$(id)';
  // A session without a display, as SSH gives it: the link goes to BROWSER.
  const runtime = path.join(root, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const remote = sessionEnv(root, { BROWSER: probe, XDG_RUNTIME_DIR: runtime });
  delete remote.WAYLAND_DISPLAY;
  await within(remote, root, async () => {
    assert.equal(await settled(shopen.open(url)), null);
    assert.deepEqual((await takeRecord(root)).argv, [probe, url]);
  });
  await within(sessionEnv(root), root, async () => {
    const parameters = '"two words" "" x a\\\\\\"b $(touch pwned) ; `id` | *';
    assert.equal(await settled(shopen.open(probe, { parameters, directory: 'work dir' })), null);
    assert.deepEqual(await takeRecord(root), {
      argv: [probe, 'two words', '', 'x', 'a\\"b', '$(touch', 'pwned)', ';', '`id`', '|', '*'],
      cwd: path.join(root, 'work dir') });
    // A directory alone: the parameters are none.
    assert.equal(await settled(shopen.open(probe, { directory: 'work dir' })), null);
    assert.deepEqual(await takeRecord(root), { argv: [probe], cwd: path.join(root, 'work dir') });
    assert.deepEqual(await settled(shopen.open(path.join(root, 'missing'))), refusal(2));
    assert.deepEqual(await settled(shopen.open(probe, { directory: 'no such dir' })), refusal(2));
    assert.ok(!fs.existsSync(path.join(root, 'pwned')));
  });
});

// One more install whose executable the tests below replace.
const SWAPPED = install();
const swapped = require(path.join(SWAPPED.folder, 'node_modules', MAIN));
const swappedTool = swapped.executablePath();
function replaceTool(data, mode = 0o755) {
  fs.rmSync(swappedTool, { force: true });
  if (data !== null) fs.writeFileSync(swappedTool, data, { mode });
}

test('every status of the table: its number, code and line', async () => {
  const root = sandbox();
  replaceTool(fs.readFileSync(RECORDING));
  const record = path.join(root, 'record');
  for (const status of TABLES.statuses) {
    const outcome = await within({ SHOPEN_RECORD: record, SHOPEN_STATUS: String(status) }, root,
      () => settled(swapped.open('caf\u00e9 "x" & y', { parameters: '-a "b c"', directory: 'd' }),
        swapped));
    const requests = fs.readFileSync(record, 'utf8');
    fs.unlinkSync(record);
    assert.ok(requests.includes('file:' + Buffer.from('caf\u00e9 "x" & y').toString('hex')));
    assert.ok(requests.includes('parameters:' + Buffer.from('-a "b c"').toString('hex')));
    if (status > 32) {
      assert.equal(outcome, null, String(status));
    } else {
      // A status without a row of its own reads as its line does, 1.
      assert.deepEqual(outcome, refusal(status in TABLES.messages ? status : 1), String(status));
    }
  }
});

test('an executable that cannot start, is killed, or answers otherwise', async () => {
  const cases = [
    [null, 0o755, 'SHOPEN_NOT_STARTED', /ENOENT/],
    ['#!/bin/sh\nexit 0\n', 0o644, 'SHOPEN_NOT_STARTED', /EACCES/],
    ['#!/bin/sh\nkill -KILL $$\n', 0o755, 'SHOPEN_TOOL_KILLED', /SIGKILL/],
    ['#!/bin/sh\necho hello; exit 1\n', 0o755, 'SHOPEN_UNEXPECTED_OUTPUT', /status 1 .*hello/],
    ['#!/bin/sh\necho "Unknown error"; exit 0\n', 0o755, 'SHOPEN_UNEXPECTED_OUTPUT', /status 0/],
    ['#!/bin/sh\nexit 3\n', 0o755, 'SHOPEN_UNEXPECTED_OUTPUT', /status 3/],
  ];
  for (const [script, mode, code, message] of cases) {
    replaceTool(script, mode);
    const error = await swapped.open('x').then(() => null, (e) => e);
    assert.ok(error instanceof Error && !(error instanceof swapped.ShopenError), code);
    assert.equal(error.code, code);
    assert.match(error.message, message);
  }
  // The Windows build ends its line with CR LF: the same verdict.
  replaceTool('#!/bin/sh\nprintf \'%s\\r\\n\' "' + TABLES.messages[2] + '"; exit 1\n');
  assert.deepEqual(await settled(swapped.open('x'), swapped), refusal(2));
  for (const bad of [[undefined], [42], ['a\0b'], ['x', { parameters: 7 }],
    ['x', { directory: 'a\0' }]]) {
    await assert.rejects(swapped.open(...bad), TypeError);
  }
});

test('the event loop turns and fs is not held while ten requests are pending', async () => {
  const root = sandbox();
  // An opener that says it was asked, then answers once the test lets it
  // (or after 30 s alone).
  const release = path.join(root, 'release');
  const asked = path.join(root, 'asked');
  fs.mkdirSync(path.join(root, 'bin'));
  fs.writeFileSync(path.join(root, 'bin', 'xdg-open'), `#!/bin/sh\necho "$1" >> '${asked}'\n` +
    `i=0; while [ ! -e '${release}' ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n`,
    { mode: 0o755 });
  fs.writeFileSync(path.join(root, 'notes.txt'), 'plain words\n');
  const env = sessionEnv(root, { PATH: path.join(root, 'bin') });
  await within(env, root, async () => {
    let pending = 10;
    const requests = Array.from({ length: 10 }, () =>
      settled(shopen.open('notes.txt')).finally(() => { pending -= 1; }));
    // Every request waits in its opener.
    const askedLines = () => (fs.existsSync(asked) ? fs.readFileSync(asked, 'utf8') : '')
      .split('\n').filter(Boolean).length;
    for (let waited = 0; askedLines() < 10 && waited < 30000; waited += 10) {
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    assert.equal(askedLines(), 10, 'the opener was asked ten times');
    const timerStart = performance.now();
    const lateness = await new Promise((resolve) =>
      setTimeout(() => resolve(performance.now() - timerStart - 50), 50));
    const readStart = performance.now();
    await fs.promises.readFile(path.join(root, 'notes.txt'));
    await fs.promises.stat(root);
    const readTime = performance.now() - readStart;
    const pendingThen = pending;
    fs.writeFileSync(release, '');
    const outcomes = await Promise.all(requests);
    console.log('# timer late by %s ms, fs read and stat %s ms, with %d requests pending',
      lateness.toFixed(1), readTime.toFixed(1), pendingThen);
    assert.equal(pendingThen, 10, 'the requests ended before the opener was let go');
    assert.deepEqual(outcomes, Array(10).fill(null));
    assert.ok(lateness < 1000 && readTime < 1000, 'loosely: no pause of a second');
  });
});

test('the shopen command: the tool\'s contract', async () => {
  const root = sandbox();
  const command = path.join(APP.folder, 'node_modules', '.bin', 'shopen');
  const run = (args) => spawnSync(command, args, { cwd: root, env: sessionEnv(root) });
  let done = run(['missing.txt']);
  assert.deepEqual([done.status, done.stdout.toString(), done.stderr.toString()],
    [1, TABLES.messages[2] + '\n', '']);
  done = run([path.join(root, 'probe'), '"a b" c', root]);
  assert.deepEqual([done.status, done.stdout.toString(), done.stderr.toString()], [0, '', '']);
  assert.deepEqual((await takeRecord(root)).argv, [path.join(root, 'probe'), 'a b', 'c']);
  const swappedCommand = path.join(SWAPPED.folder, 'node_modules', '.bin', 'shopen');
  // Killed, the command ends as the tool did; by a signal Node.js ignores, as a shell says.
  for (const [signal, expected] of [['KILL', [null, 'SIGKILL']], ['PIPE', [128 + 13, null]]]) {
    replaceTool('#!/bin/sh\nkill -' + signal + ' $$\n');
    done = spawnSync(swappedCommand, ['x']);
    assert.deepEqual([done.status, done.signal], expected, signal);
  }
  replaceTool(null);
  done = spawnSync(swappedCommand, ['x'], { encoding: 'utf8' });
  assert.equal(done.status, 127);
  assert.match(done.stderr, /^shopen: cannot start .*ENOENT/);
});
