#!/usr/bin/env python3
"""Checks the layering of the tree: nothing under platform/ includes a header
that only the toolkit has, and no two libraries link each other in a loop.

  tools/check_layering.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = ('.h', '.hpp', '.cpp', '.cc')


def files_under(root):
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(SOURCES):
                yield os.path.join(folder, name)


def resolves(include, paths):
    return any(p == include or p.endswith('/' + include) for p in paths)


def check_includes(source):
    platform = sorted(os.path.relpath(p, source) for p in files_under(os.path.join(source, 'platform')))
    toolkit = sorted(os.path.relpath(p, source) for p in files_under(os.path.join(source, 'toolkit')))
    faults = []
    for path in platform:
        with open(os.path.join(source, path), encoding='utf-8', errors='replace') as f:
            for include in INCLUDE.findall(f.read()):
                if resolves(include, toolkit) and not resolves(include, platform):
                    faults.append(f'{path}: includes the toolkit header "{include}"')
    return faults


def check_link_loops(build):
    dot = os.path.join(build, 'layering', 'targets.dot')
    os.makedirs(os.path.dirname(dot), exist_ok=True)
    subprocess.run(['cmake', f'--graphviz={dot}', build], check=True, stdout=subprocess.DEVNULL)
    with open(dot, encoding='utf-8') as f:
        text = f.read()
    names = dict(re.findall(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]+)"', text))
    edges = {}
    for a, b in re.findall(r'"(node\d+)"\s*->\s*"(node\d+)"', text):
        if a != b:  # a server's own post-build step names the server
            edges.setdefault(a, set()).add(b)
    faults, state = [], {}

    def visit(node, path):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                loop = path[path.index(nxt):] + [nxt]
                faults.append('link loop: ' + ' -> '.join(names.get(n, n) for n in loop))
            elif not state.get(nxt):
                visit(nxt, path + [nxt])
        state[node] = 2

    for node in sorted(names):
        if not state.get(node):
            visit(node, [node])
    return faults


def main():
    source, build = sys.argv[1], sys.argv[2]
    faults = check_includes(source) + check_link_loops(build)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
