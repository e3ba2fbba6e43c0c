"""python3 -m vistrel and the print_pose example, run as a user would."""
import os
import re
import unittest

import binding_test_support as support

EXAMPLE = os.path.join(support.ROOT, "examples", "python", "print_pose.py")


def cli(*args, **environ):
    env = dict(os.environ, PYTHONPATH=support.PACKAGE_DIR, **environ)
    return support.run_python(["-m", "vistrel"] + list(args), env=env)


class CommandLine(unittest.TestCase):
    def test_help_and_version(self):
        for option in ("--help", "-h"):
            result = cli(option)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("usage: python3 -m vistrel", result.stdout)
            self.assertIn("cameras", result.stdout)
            self.assertIn("records", result.stdout)
        result = cli("--version")
        version = os.environ["VISTREL_PROJECT_VERSION"]
        self.assertEqual((result.returncode, result.stdout.strip()), (0, f"vistrel {version}"))

    def test_the_package_carries_the_project_version(self):
        with open(os.path.join(support.PACKAGE_DIR, "pyproject.toml")) as project:
            declared = re.search(r'^version = "([^"]+)"$', project.read(), re.M).group(1)
        self.assertEqual(declared, os.environ["VISTREL_PROJECT_VERSION"], "pyproject.toml")

    def test_unknown_options_give_the_usage_and_status_2(self):
        result = cli("--frobnicate")
        self.assertEqual(result.returncode, 2)
        self.assertIn("usage:", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_a_missing_library_is_reported(self):
        result = cli("--library", "/nonexistent/libvistrel.so", "cameras")
        self.assertEqual(result.returncode, 1)
        self.assertIn("/nonexistent/libvistrel.so", result.stderr)

    def test_cameras(self):
        result = cli("cameras", VISTREL_CAMERA="sample")
        self.assertEqual((result.returncode, result.stdout), (0, f"0: {support.SAMPLE_CAMERA}\n"))
        self.assertEqual(cli(VISTREL_CAMERA="sample").stdout, result.stdout, "the default command")

    def test_records(self):
        support.require_face_state(self)
        result = cli("records", "--count", "3", VISTREL_CAMERA="sample")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 3, result.stdout)
        frames = []
        for line in lines:
            match = re.match(r"frame (\d+) face (\d) nose (\S+) (\S+) yaw \S+ pitch \S+ roll \S+ "
                             r"blink \S+ \S+$", line)
            self.assertIsNotNone(match, line)
            frames.append(int(match.group(1)))
        self.assertEqual(frames, sorted(set(frames)), "one line per new frame")

    def test_the_readme_example(self):
        support.require_face_state(self)
        with open(os.path.join(support.ROOT, "README.md")) as readme:
            section = readme.read().split("\n## Python\n", 1)[1]
        code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
        env = dict(os.environ, PYTHONPATH=support.PACKAGE_DIR, VISTREL_CAMERA="sample")
        result = support.run_python(["-c", code], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], f"[(0, '{support.SAMPLE_CAMERA}')]")
        self.assertEqual(len(lines), 21, result.stdout)
        for line in lines[1:]:
            self.assertRegex(line, r"^yaw \S+ pitch \S+ roll \S+ blink \S+$")

    def test_the_print_pose_example(self):
        support.require_face_state(self)
        env = dict(os.environ, VISTREL_CAMERA="sample")
        env.pop("PYTHONPATH", None)  # the example finds the package in the source tree
        result = support.run_python([EXAMPLE, "--seconds", "1.5"], env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertTrue(12 <= len(lines) <= 17, f"{len(lines)} lines in 1.5 s at 10 Hz")
        poses = [l for l in lines if l.startswith("yaw ")]
        self.assertGreater(len(poses), len(lines) // 2, result.stdout)
        self.assertRegex(poses[-1], r"^yaw +\S+  pitch +\S+  roll +\S+  blink left \S+ right \S+$")


if __name__ == "__main__":
    support.main()
