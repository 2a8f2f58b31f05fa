#!/usr/bin/env python3
"""Prints the include graph between features: which feature includes which
(with the number of #include lines), the strongly connected groups (cycles),
the two-way pairs, and the lines of source per feature.

    tools/feature_graph.py [src-root] [--files]

--files also lists every include that crosses from one feature to another.
Includes are read as the layering check reads them: "x" beside the file first,
then from the source root; <x> from the source root.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = ('.h', '.hpp', '.cpp', '.cc', '.in')


def feature_of(rel):
    parts = rel.split('/')
    if len(parts) > 2 and parts[0] == 'features':
        return parts[1]
    return None


def scan(root):
    edges = {}  # (from, to) -> [(file, target)]
    lines = {}
    for dirpath, _, names in os.walk(os.path.join(root, 'features')):
        for name in names:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            feature = feature_of(rel)
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    text = f.read().splitlines()
            except OSError:
                continue
            lines[feature] = lines.get(feature, 0) + len(text)
            if not name.endswith(SOURCES):
                continue
            for line in text:
                m = INCLUDE.match(line)
                if not m:
                    continue
                form, inc = m.groups()
                target = None
                if form == '"':
                    beside = os.path.normpath(os.path.join(dirpath, inc))
                    if os.path.exists(beside):
                        target = os.path.relpath(beside, root)
                if target is None:
                    target = os.path.normpath(inc)
                to = feature_of(target)
                if to and to != feature:
                    edges.setdefault((feature, to), []).append((rel, target))
    return edges, lines


def strongly_connected(nodes, adjacency):
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(adjacency.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return groups


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    root = args[0] if args else os.path.join(os.path.dirname(__file__), '..', 'src')
    edges, lines = scan(root)
    adjacency = {}
    for a, b in edges:
        adjacency.setdefault(a, set()).add(b)
    nodes = set(lines) | {b for _, b in edges}

    print(f'edges ({len(edges)}):')
    for a in sorted(nodes):
        outs = sorted(adjacency.get(a, ()))
        if outs:
            print(f'  {a} -> ' + ', '.join(f'{b}({len(edges[(a, b)])})' for b in outs))
    pairs = sorted((a, b) for a, b in edges if a < b and (b, a) in edges)
    print(f'two-way pairs ({len(pairs)}):')
    for a, b in pairs:
        print(f'  {a} <-> {b}')
    groups = strongly_connected(nodes, adjacency)
    print(f'cycle groups ({len(groups)}):')
    for g in groups:
        print('  ' + ' '.join(g))
    print('lines per feature:')
    for f in sorted(lines):
        print(f'  {f:16} {lines[f]:7}')
    print(f'  {"total":16} {sum(lines.values()):7}')
    if '--files' in sys.argv:
        print('includes across features:')
        for (a, b), items in sorted(edges.items()):
            for src, tgt in items:
                print(f'  {src} -> {tgt}')


if __name__ == '__main__':
    main()
