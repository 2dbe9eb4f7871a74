"""The Homebrew formula, written by the release from its own source
archive: Homebrew builds the tool from source with CMake, as a user's own
build does, and installs bin/shopen and its manual page.

Its url is SHOPEN_RELEASE_URL's folder, and its homepage the project's
page, SHOPEN_HOMEPAGE (the download folder is no page a browser or
`brew audit --online` gets); without them, the placeholder that names the
setting, as in the Windows manifests (tools/manifests.py).
"""
import os

from manifests import release_url, sha256

HOMEPAGE_PLACEHOLDER = "https://homepage.invalid/set-SHOPEN_HOMEPAGE"

DESCRIPTION = "Ask the system's shell to open a document, program or URL"
LICENSE = "ISC"


def homepage():
    return os.environ.get("SHOPEN_HOMEPAGE", HOMEPAGE_PLACEHOLDER)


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
    system "cmake", "-S", ".", "-B", "build", *std_cmake_args
    system "cmake", "--build", "build"
    system "cmake", "--install", "build"
  end

  # What needs neither a desktop nor LaunchServices: a script is started
  # directly, with its parameters split as a program's; an executable
  # plain-text file without an extension is refused, as LaunchServices
  # would run it in Terminal; a missing file is said to be missing.
  test do
    # The script runs on its own once the tool has returned; it writes
    # the marker whole, by a rename.
    script = testpath/"script"
    marker = testpath/"marker"
    script.write "#!/bin/sh\\nprintf '%%s' \\"$1\\" > '#{marker}.part' && mv '#{marker}.part' '#{marker}'\\n"
    chmod 0755, script
    system bin/"shopen", script, "hello world"
    100.times { marker.exist? ? break : sleep(0.1) }
    assert_equal "hello", marker.read

    (testpath/"notes").write "plain words\\n"
    chmod 0755, testpath/"notes"
    assert_equal "There is no application associated with the given filename extension.\\n",
                 shell_output("#{bin}/shopen #{testpath}/notes", 1)
    assert_equal "The specified file was not found.\\n",
                 shell_output("#{bin}/shopen #{testpath}/missing", 1)
  end
end
""" % {"desc": ruby_string(DESCRIPTION), "homepage": ruby_string(homepage()),
       "url": ruby_string("%s/%s" % (release_url(), archive_name)),
       "sha256": ruby_string(digest), "license": ruby_string(LICENSE)}


def write_formula(dist, archive_name):
    """Writes shopen.rb for the source archive `archive_name` in `dist`;
    returns its name, relative to `dist`."""
    with open(os.path.join(dist, "shopen.rb"), "w", newline="\n") as f:
        f.write(formula(archive_name, sha256(os.path.join(dist, archive_name))))
    return "shopen.rb"
