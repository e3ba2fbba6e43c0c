"""Where the package finds the library: VISTREL_LIBRARY, beside the package, the system's paths.
Each case runs in a fresh interpreter, since a process loads the library once."""
import os
import shutil
import tempfile
import unittest

import binding_test_support as support

# Prints which file the package loaded, or the error.
PROBE = """
import vistrel
try:
    print("loaded", vistrel.load_library()._name)
except vistrel.VistrelError as error:
    print("error", error)
"""


def probe(package_parent, **environ):
    env = {k: v for k, v in os.environ.items()
           if k not in ("VISTREL_LIBRARY", "LD_LIBRARY_PATH", "PYTHONPATH")}
    env.update(environ)
    env["PYTHONPATH"] = package_parent
    result = support.run_python(["-c", PROBE], env=env)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


class LibraryDiscovery(unittest.TestCase):
    def setUp(self):
        self.library = os.environ["VISTREL_LIBRARY"]
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        # A copy of the package without a library beside it.
        self.parent = os.path.join(self.work, "site")
        shutil.copytree(os.path.join(support.PACKAGE_DIR, "vistrel"),
                        os.path.join(self.parent, "vistrel"),
                        ignore=shutil.ignore_patterns("__pycache__"))

    def test_the_environment_variable_names_a_file_or_its_folder(self):
        self.assertEqual(probe(self.parent, VISTREL_LIBRARY=self.library), "loaded " + self.library)
        folder = os.path.dirname(self.library)
        self.assertTrue(probe(self.parent, VISTREL_LIBRARY=folder).startswith("loaded " + folder))

    def test_a_missing_explicit_library_is_an_error_naming_it(self):
        missing = os.path.join(self.work, "nowhere", "libvistrel.so")
        beside = os.path.join(self.parent, "vistrel", "libvistrel.so")
        os.symlink(self.library, beside)  # present beside the package, but not what was asked
        self.assertEqual(probe(self.parent, VISTREL_LIBRARY=missing),
                         f"error the vistrel library was not found; set VISTREL_LIBRARY to its "
                         f"path. Tried: {missing} (VISTREL_LIBRARY): missing")

    def test_beside_the_package_then_the_system_paths(self):
        self.assertTrue(probe(self.parent).startswith("error the vistrel library was not found"))
        folder = os.path.dirname(self.library)
        self.assertRegex(probe(self.parent, LD_LIBRARY_PATH=folder), r"^loaded libvistrel\.so(\.1)?$")
        for place in (os.path.join(self.parent, "vistrel"), self.parent):
            with self.subTest(place=place):
                beside = os.path.join(place, "libvistrel.so")
                os.symlink(self.library, beside)
                self.assertEqual(probe(self.parent, LD_LIBRARY_PATH=folder), "loaded " + beside)
                os.remove(beside)


if __name__ == "__main__":
    support.main()
