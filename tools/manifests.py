"""Install manifests for Windows package managers, written from the
release's own zips: a winget multi-file manifest (schema 1.10.0) and a
Scoop manifest.

Two settings say where the release lives; without them a placeholder
that names the setting stands there, so that a manifest made without
them can be seen not to be a real one:
    SHOPEN_RELEASE_URL  the folder URL the release's files are downloaded from
    SHOPEN_WINGET_ID    the winget package identifier (Publisher.Package)
"""
import hashlib
import os

from project import TARGETS, project_version

WINGET_SCHEMA_VERSION = "1.10.0"
RELEASE_URL_PLACEHOLDER = "https://release-url.invalid/set-SHOPEN_RELEASE_URL"
WINGET_ID_PLACEHOLDER = "SetShopenWingetId.Placeholder"
# The zips the package managers install from: (winget, Scoop) architecture
# of each Windows target.
ARCHITECTURES = {t.preset: t.manifests for t in TARGETS if t.released and t.manifests}
DESCRIPTION = "Asks the Windows shell to open a document, program or URL, and ends at once"
LICENSE = "ISC"


def release_url():
    return os.environ.get("SHOPEN_RELEASE_URL", RELEASE_URL_PLACEHOLDER).rstrip("/")


def winget_id():
    return os.environ.get("SHOPEN_WINGET_ID", WINGET_ID_PLACEHOLDER)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def quoted(text):
    """A YAML double-quoted scalar; the values here are plain text."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def zips(dist, version):
    """(target, zip name, folder inside it, SHA-256) of each zip installed."""
    for target in ARCHITECTURES:
        folder = "shopen-%s-%s" % (version, target)
        yield target, folder + ".zip", folder, sha256(os.path.join(dist, folder + ".zip"))


def winget_manifests(dist, version):
    """{file name: text} of the three winget manifest files."""
    identifier = winget_id()
    header = "PackageIdentifier: %s\nPackageVersion: %s\n" % (quoted(identifier), quoted(version))
    footer = "ManifestVersion: %s\n" % WINGET_SCHEMA_VERSION
    installers = []
    for target, name, folder, digest in zips(dist, version):
        installers.append(
            "  - Architecture: %s\n"
            "    InstallerUrl: %s\n"
            "    InstallerSha256: %s\n"
            "    NestedInstallerFiles:\n"
            "      - RelativeFilePath: %s\n"
            "        PortableCommandAlias: shopen\n"
            % (ARCHITECTURES[target][0], quoted("%s/%s" % (release_url(), name)),
               digest.upper(), quoted(folder + "\\shopen.exe")))
    return {
        identifier + ".yaml": header + "DefaultLocale: en-US\nManifestType: version\n" + footer,
        identifier + ".installer.yaml":
            header + "InstallerType: zip\nNestedInstallerType: portable\n"
            "Commands:\n  - shopen\nInstallers:\n" + "".join(installers) +
            "ManifestType: installer\n" + footer,
        identifier + ".locale.en-US.yaml":
            header + "PackageLocale: en-US\nPublisher: %s\nPackageName: shopen\n"
            "License: %s\nShortDescription: %s\nManifestType: defaultLocale\n"
            % (quoted("the shopen developers"), LICENSE, quoted(DESCRIPTION)) + footer,
    }


def scoop_manifest(dist, version):
    import json
    architecture = {}
    for target, name, folder, digest in zips(dist, version):
        architecture[ARCHITECTURES[target][1]] = {
            "url": "%s/%s" % (release_url(), name), "hash": digest, "extract_dir": folder}
    manifest = {"version": version, "description": DESCRIPTION, "homepage": release_url(),
                "license": LICENSE, "architecture": architecture, "bin": "shopen.exe"}
    return json.dumps(manifest, indent=4, sort_keys=True) + "\n"


def write_manifests(dist):
    """Writes the manifests beside the zips in `dist`; returns their names,
    relative to `dist`."""
    version = project_version()
    written = []
    os.makedirs(os.path.join(dist, "winget"), exist_ok=True)
    for name, text in sorted(winget_manifests(dist, version).items()):
        with open(os.path.join(dist, "winget", name), "w", newline="\n") as f:
            f.write(text)
        written.append("winget/" + name)
    with open(os.path.join(dist, "shopen.json"), "w", newline="\n") as f:
        f.write(scoop_manifest(dist, version))
    written.append("shopen.json")
    return written
