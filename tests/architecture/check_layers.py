#!/usr/bin/python3
"""Fails when a component includes a header of a component above it (or beside it).

Layers, bottom first; a component may include only itself and lower layers. Folders that are
not listed (tools, tests, bench, bindings) sit on top and may include anything.
"""
import pathlib
import re
import sys

LAYERS = [
    {"diagnostics"},
    {"geometry", "models"},
    {"inference", "camera", "preview"},
    {"landmarks"},
    {"face_state"},
    {"tracking"},
    {"session"},
    {"interface"},
]
RANK = {name: rank for rank, names in enumerate(LAYERS) for name in names}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main(root):
    root = pathlib.Path(root)
    faults = []
    for component, rank in RANK.items():
        for path in sorted((root / component).rglob("*")):
            if path.suffix not in {".h", ".cpp", ".c", ".in"}:
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) not in RANK:
                    continue
                target = match.group(1)
                if target != component and RANK[target] >= rank:
                    faults.append(f"{path.relative_to(root)}:{number}: {component} includes {target}")
    for fault in faults:
        print(fault)
    print(f"layers: {len(faults)} upward or sideways includes")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
