#!/usr/bin/env python3
"""Every row of tools/project.py against CMake's files: each cross build
has its configure, build, test and workflow presets in CMakePresets.json,
and the toolchain file its configure preset names.

Run by tests/checks/static-checks; prints each finding and exits 1 on any.

A row's build preset builds its configure preset, its workflow configures
and builds it, and its test preset runs the hub's suites of that build
(the native build's `wine-`, `pe-`, `emulated-` or plain test of that
name). A row whose toolchain needs packages of its own builds with a
toolchain file; one that needs none (linux-x86_64) is this machine's own
compiler, and may have none.
"""
import json
import os
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from project import TARGETS  # noqa: E402


def inherited(presets, name, field):
    """A field of a preset, from itself or the first of its bases that sets it."""
    preset = presets.get(name, {})
    if field in preset:
        return preset[field]
    bases = preset.get("inherits", [])
    for base in [bases] if isinstance(bases, str) else bases:
        value = inherited(presets, base, field)
        if value is not None:
            return value
    return None


def check(target, kinds):
    findings = []
    preset = target.preset
    configure, build, test, workflow = (kinds[kind].get(preset) for kind in
                                        ("configurePresets", "buildPresets", "testPresets",
                                         "workflowPresets"))
    if configure is None or configure.get("hidden"):
        findings.append("no configure preset")
    else:
        toolchain = inherited(kinds["configurePresets"], preset, "toolchainFile")
        if toolchain is None:
            if target.packages:
                findings.append("its configure preset names no toolchain file")
        else:
            path = toolchain.replace("${sourceDir}", SOURCE)
            if not os.path.isfile(path):
                findings.append("its toolchain file %s is not there" % toolchain)
    if build is None or build.get("configurePreset") != preset:
        findings.append("no build preset of its configure preset")
    suites = "^((wine|pe|emulated)-)?%s$" % preset
    if (test is None or inherited(kinds["testPresets"], preset, "configurePreset") != "native"
            or inherited(kinds["testPresets"], preset, "filter") != {"include": {"name": suites}}):
        findings.append('no test preset running the hub\'s suites of it (configurePreset '
                        '"native", filter {"include": {"name": "%s"}})' % suites)
    steps = [(step.get("type"), step.get("name")) for step in (workflow or {}).get("steps", [])]
    if steps != [("configure", preset), ("build", preset)]:
        findings.append("no workflow preset that configures and builds it")
    return ["%s: %s" % (preset, finding) for finding in findings]


def main():
    with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
        document = json.load(f)
    kinds = {kind: {preset["name"]: preset for preset in document.get(kind, [])}
             for kind in ("configurePresets", "buildPresets", "testPresets", "workflowPresets")}
    findings = [finding for target in TARGETS for finding in check(target, kinds)]
    for finding in findings:
        print("check_targets: " + finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
