"""The package installs from its pyproject.toml with pip (offline, no build isolation) and runs
from the install, finding a library placed beside it."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import binding_test_support as support


class PackageInstall(unittest.TestCase):
    def test_pip_installs_the_package_and_its_command(self):
        work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, work)
        source = os.path.join(work, "source")  # a copy: pip builds inside the source folder
        shutil.copytree(support.PACKAGE_DIR, source,
                        ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
        target = os.path.join(work, "site")
        result = support.run_python(
            ["-m", "pip", "install", "--quiet", "--no-index", "--no-deps", "--no-build-isolation",
             "--disable-pip-version-check", "--target", target, source], timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(target, "vistrel", "session.py")))

        beside = os.path.join(target, "vistrel", "libvistrel.so")
        os.symlink(os.environ["VISTREL_LIBRARY"], beside)
        env = {k: v for k, v in os.environ.items()
               if k not in ("VISTREL_LIBRARY", "LD_LIBRARY_PATH")}
        env["PYTHONPATH"] = target
        command = os.path.join(target, "bin", "vistrel")
        result = subprocess.run([sys.executable, command, "--version"], capture_output=True,
                                text=True, env=env, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "vistrel " + os.environ["VISTREL_PROJECT_VERSION"])
        probe = "import vistrel; print(vistrel.load_library()._name)"
        result = support.run_python(["-c", probe], env=env)
        self.assertEqual((result.returncode, result.stdout.strip()), (0, beside), result.stderr)


if __name__ == "__main__":
    support.main()
