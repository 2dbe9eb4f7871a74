"""What the release tools and the test suites read of the project itself,
without a build: the version that project() in CMakeLists.txt declares,
and the release's targets (presets), each named once here."""
import os
import re

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def project_version():
    """The version project() declares in the top-level CMakeLists.txt."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(shopen VERSION ([0-9.]+)", f.read()).group(1)


# The Windows builds that are released.
WINDOWS_TARGETS = ["windows-x64", "windows-x86", "windows-arm32", "windows-arm64"]
# The static Linux builds, and the Debian architecture of each.
LINUX_TARGETS = {"linux-x86_64": "amd64", "linux-aarch64": "arm64", "linux-armhf": "armhf",
                 "linux-riscv64": "riscv64"}
# The Windows build each Linux one carries, for WSL on that architecture
# (WSL runs on x64 and ARM64 alone).
WSL_BUILDS = {"linux-x86_64": "windows-x64", "linux-aarch64": "windows-arm64"}
