"""The npm packages: shopen-node, the JavaScript API and the shopen command
over the packaged executable (npm/), and one package per platform that
carries the executable, each a row of tools/project.py with an npm
(process.platform, process.arch), which npm picks through its os and cpu
fields. Nothing runs at install time.

    python3 tools/npm_package.py DIST    the packages, from the builds as
                                          they are (unsigned), into DIST

Each is packed by `npm pack`, which dates every entry the same fixed day,
owns it by 0 and stores the names in a fixed order, with modes 644 or 755
alone: the same builds give the same bytes.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from project import BY_PRESET, NPM_TARGETS, WSL_BUILDS, project_version  # noqa: E402

# The registry's "shopen" is another project's.
NAME = "shopen-node"
# The main package's files, from npm/.
API_FILES = ["index.js", "index.mjs", "index.d.ts", "index.d.mts", "bin/shopen.js", "README.md"]
DESCRIPTION = "Opens documents, folders, programs and URLs with the shell, and says what it decided"

PLATFORM_README = """# %(name)s

The `shopen` executable for %(platform)s %(arch)s, for the
[`%(main)s`](https://www.npmjs.com/package/%(main)s) package, which npm
installs it for. Install that one, not this.
"""


def package_name(platform, arch):
    return "%s-%s-%s" % (NAME, platform, arch)


def executable_name(preset):
    return "bin/shopen.exe" if BY_PRESET[preset].kind == "windows" else "bin/shopen"


def built_executable(preset, windows_exe):
    """The executable a row's package carries: a Windows one as the
    release signed it, when it did."""
    if preset in windows_exe:
        return windows_exe[preset]
    name = "shopen.exe" if BY_PRESET[preset].kind == "windows" else "shopen"
    return os.path.join(SOURCE, "build", preset, name)


def platform_files(preset, windows_exe):
    """(name, source) of each file a row's package carries beside its
    package.json: the executable, and on a Linux row with a WSL build that
    Windows executable where the tool looks for it, ../lib/shopen/."""
    files = [(executable_name(preset), built_executable(preset, windows_exe))]
    if preset in WSL_BUILDS:
        files.append(("lib/shopen/shopen.exe", built_executable(WSL_BUILDS[preset], windows_exe)))
    return files


def platforms():
    """platforms.json of the main package: each "platform arch" with its
    package and the executable's path in it."""
    return {"%s %s" % npm: {"package": package_name(*npm), "executable": executable_name(preset)}
            for preset, npm in sorted(NPM_TARGETS.items(), key=lambda item: item[1])}


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=2, sort_keys=False)
        f.write("\n")


def place(folder, name, source, mode):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(source, str):
        shutil.copyfile(source, path)
    else:
        with open(path, "wb") as f:
            f.write(source)
    os.chmod(path, mode)


def pack(folder, dist, cache):
    done = subprocess.run(["npm", "pack", "--ignore-scripts", "--json", "--cache", cache,
                           "--pack-destination", os.path.abspath(dist), "--loglevel=error",
                           "--offline", os.path.abspath(folder)],
                          check=True, capture_output=True, text=True, cwd=folder)
    return json.loads(done.stdout)[0]["filename"]


def write_packages(dist, windows_exe=None):
    """Writes every npm package into `dist`; returns their file names."""
    if shutil.which("npm") is None:
        sys.exit("npm_package.py: npm is not installed; `npm pack` writes the npm packages")
    windows_exe = windows_exe or {}
    version = project_version()
    license_path = os.path.join(SOURCE, "LICENSE")
    written = []
    staging = tempfile.mkdtemp()
    try:
        cache = os.path.join(staging, "cache")
        for preset, (platform, arch) in sorted(NPM_TARGETS.items()):
            name = package_name(platform, arch)
            folder = os.path.join(staging, name)
            for member, source in platform_files(preset, windows_exe):
                place(folder, member, source, 0o755)
            place(folder, "LICENSE", license_path, 0o644)
            place(folder, "README.md", (PLATFORM_README % dict(
                name=name, platform=platform, arch=arch, main=NAME)).encode(), 0o644)
            write_json(os.path.join(folder, "package.json"), {
                "name": name, "version": version,
                "description": "The shopen executable for %s %s" % (platform, arch),
                "license": "ISC", "os": [platform], "cpu": [arch],
                "files": [member for member, _ in platform_files(preset, windows_exe)],
                "preferUnplugged": True})
            written.append(pack(folder, dist, cache))
        folder = os.path.join(staging, NAME)
        for member in API_FILES:
            place(folder, member, os.path.join(SOURCE, "npm", member),
                  0o755 if member.startswith("bin/") else 0o644)
        place(folder, "LICENSE", license_path, 0o644)
        write_json(os.path.join(folder, "platforms.json"), platforms())
        write_json(os.path.join(folder, "package.json"), {
            "name": NAME, "version": version, "description": DESCRIPTION, "license": "ISC",
            "keywords": ["open", "opener", "shell", "xdg-open", "ShellExecute", "launch", "url"],
            "main": "index.js", "types": "index.d.ts",
            "exports": {
                ".": {"import": {"types": "./index.d.mts", "default": "./index.mjs"},
                      "require": {"types": "./index.d.ts", "default": "./index.js"}},
                "./package.json": "./package.json"},
            "bin": {"shopen": "bin/shopen.js"},
            "files": [m for m in API_FILES if m != "README.md"] + ["platforms.json"],
            "engines": {"node": ">=16.9"},
            "optionalDependencies": {entry["package"]: version
                                     for entry in platforms().values()}})
        written.append(pack(folder, dist, cache))
    finally:
        shutil.rmtree(staging, True)
    return written


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.split("\n\n")[1].rstrip())
    os.makedirs(sys.argv[1], exist_ok=True)
    print("\n".join(write_packages(sys.argv[1])))
