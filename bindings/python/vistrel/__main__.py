"""python3 -m vistrel: lists the cameras, or prints a few records of one."""
import argparse
import sys
import time

from . import Session, VistrelError, __version__, cameras, load_library


def _parser():
    parser = argparse.ArgumentParser(
        prog="python3 -m vistrel",
        description="Lists the cameras the vistrel library sees, or tracks one and prints a few "
                    "records. With VISTREL_CAMERA=sample in the environment the library offers "
                    "a built-in camera playing a moving portrait.")
    parser.add_argument("--version", action="version", version=f"vistrel {__version__}")
    parser.add_argument("--library", metavar="PATH",
                        help="the shared library (default: VISTREL_LIBRARY, beside the package, "
                             "then the system's paths)")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND")
    commands.add_parser("cameras", help="print the cameras, one 'index: name' line each "
                                        "(the default)")
    track = commands.add_parser("records", help="track a camera and print a line per frame")
    track.add_argument("--camera", type=int, default=0, help="camera index (default 0)")
    track.add_argument("--mode", type=int, default=0, choices=range(6),
                       help="0 640x480@30, 1 @60, 2 1280x720@30, 3 @60, 4 1920x1080@30, 5 @60")
    track.add_argument("--count", type=int, default=5, help="frames to print (default 5)")
    track.add_argument("--timeout", type=float, default=10.0,
                       help="seconds to wait for them (default 10)")
    return parser


def _print_cameras():
    found = cameras()
    for index, name in found:
        print(f"{index}: {name}")
    if not found:
        print("no camera (set VISTREL_CAMERA=sample for the built-in one)", file=sys.stderr)
        return 1
    return 0


def _describe(face, state):
    nose = face.points[30]
    line = f"face {int(face.has_face)} nose {nose[0]:.1f} {nose[1]:.1f}"
    if state is not None:
        line = (f"frame {state.frame} {line} yaw {state.yaw:.1f} pitch {state.pitch:.1f} "
                f"roll {state.roll:.1f} blink {state.blendshapes['eyeBlinkLeft']:.2f} "
                f"{state.blendshapes['eyeBlinkRight']:.2f}")
    return line


def _print_records(args):
    printed, last = 0, None
    deadline = time.monotonic() + args.timeout
    with Session(args.camera, args.mode, numpy=False) as session:
        while printed < args.count and time.monotonic() < deadline:
            session.wait(timeout=0.5)
            face, state = session.latest(), session.latest_state()
            if face is None or not face.updated:
                continue
            key = state.frame if state is not None else session.records
            if key == last:
                continue
            last = key
            print(_describe(face, state), flush=True)
            printed += 1
    if printed < args.count:
        print(f"only {printed} of {args.count} records in {args.timeout:g} s", file=sys.stderr)
        return 1
    return 0


def main(argv=None):
    args = _parser().parse_args(argv)
    try:
        load_library(args.library)
        if args.command == "records":
            return _print_records(args)
        return _print_cameras()
    except VistrelError as error:
        print(f"vistrel: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
