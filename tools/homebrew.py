"""The Homebrew formula, written by the release from its own source
archive: Homebrew builds the tool from source with CMake, as a user's own
build does, and installs bin/shopen and its manual page.

Its url is SHOPEN_RELEASE_URL's folder, or the placeholder that names the
setting, as in the Windows manifests (tools/manifests.py).
"""
import os

from manifests import release_url, sha256

DESCRIPTION = "Ask the system's shell to open a document, program or URL"
LICENSE = "ISC"


def ruby_string(text):
    """A Ruby double-quoted literal; the values here are plain text, but a
    URL's `#` or `\\` must not start interpolation or an escape."""
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("#", "\\#")


def formula(archive_name, digest):
    return """# Homebrew formula for shopen, written by tools/release.py.
class Shopen < Formula
  desc %(desc)s
  homepage %(homepage)s
  url %(url)s
  sha256 %(sha256)s
  license %(license)s

  depends_on "cmake" => :build

  def install
    system "cmake", "-S", ".", "-B", "build", "-DBUILD_TESTING=OFF", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  # A file that is not there: the tool's one line and exit 1, and nothing
  # is opened, so the test needs no desktop.
  test do
    assert_equal "The specified file was not found.\\n",
                 shell_output("#{bin}/shopen #{testpath}/missing", 1)
  end
end
""" % {"desc": ruby_string(DESCRIPTION), "homepage": ruby_string(release_url()),
       "url": ruby_string("%s/%s" % (release_url(), archive_name)),
       "sha256": ruby_string(digest), "license": ruby_string(LICENSE)}


def write_formula(dist, archive_name):
    """Writes shopen.rb for the source archive `archive_name` in `dist`;
    returns its name, relative to `dist`."""
    with open(os.path.join(dist, "shopen.rb"), "w", newline="\n") as f:
        f.write(formula(archive_name, sha256(os.path.join(dist, archive_name))))
    return "shopen.rb"
