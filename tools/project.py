"""What the release tools and the test suites read of the project itself,
without a build: the version that project() in CMakeLists.txt declares."""
import os
import re

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def project_version():
    """The version project() declares in the top-level CMakeLists.txt."""
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(shopen VERSION ([0-9.]+)", f.read()).group(1)
