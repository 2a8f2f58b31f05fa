#!/usr/bin/env python3
"""Prints the graph between features: which feature includes which (with the
number of #include lines), which names which in its QML (with the number of
type uses and loaded files), the strongly connected groups (cycles) and the
two-way pairs over both, and the lines of source per feature.

    tools/feature_graph.py [src-root] [--files]

--files also lists every include and QML use that crosses from one feature to
another. Both are read as the layering check (cmake/check_layering.cmake)
reads them: "x" beside the file first, then from the source root; <x> from the
source root; a QML type by its name where a type stands (`Name {`, `Name.`,
`: Name`, `as Name`, `property Name`, `<Name`), strings and comments left out;
a string naming a .qml or .js file by the file it names.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCES = ('.h', '.hpp', '.cpp', '.cc', '.in')
STRING = re.compile(r'"([^"\\\n]|\\.)*"|\'([^\'\\\n]|\\.)*\'')
CLASS = re.compile(r'^[ \t]*(?:class|struct)[ \t]+([A-Za-z_]\w*)[^;]*$')
NAMED = re.compile(r'QML_NAMED_ELEMENT\(\s*([A-Za-z_]\w*)\s*\)')
TYPE_USES = (
    re.compile(r'[ \t\n]([A-Z]\w*)[ \t\n]*[{]'),
    re.compile(r'[ \t\n]([A-Z]\w*)[.]'),
    re.compile(r'(?::|<|[ \t\n]as|[ \t\n]property|[ \t\n]instanceof)[ \t\n]+([A-Z]\w*)'),
)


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


def qml_types(root):
    """Name -> the file (relative to root) that defines the QML type."""
    types = {}
    for top in ('app', 'shared', 'features'):
        for dirpath, _, names in sorted(os.walk(os.path.join(root, top))):
            for name in sorted(names):
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                if name.endswith('.qml'):
                    types.setdefault(name[:-4], rel)
                elif name.endswith('.h'):
                    open_class = None
                    with open(path, encoding='utf-8', errors='replace') as f:
                        for line in f:
                            m = NAMED.search(line)
                            if m:
                                types.setdefault(m.group(1), rel)
                            elif 'QML_ELEMENT' in line and open_class:
                                types.setdefault(open_class, rel)
                            else:
                                m = CLASS.match(line.rstrip('\n'))
                                if m:
                                    open_class = m.group(1)
    return types


def qml_uses(path, root, types):
    """The files (relative to root) whose QML types or files `path` uses."""
    with open(path, encoding='utf-8', errors='replace') as f:
        text = f.read()
    used = []
    here = os.path.dirname(path)
    for m in STRING.finditer(re.sub(r'//[^\n]*', '', text)):
        named = m.group(0)[1:-1]
        if not named.endswith(('.qml', '.js')):
            continue
        if named.startswith('qrc:/qt/qml/Corvanell/'):
            target = named[len('qrc:/qt/qml/Corvanell/'):]
        elif re.match(r'^[a-z]+:', named):
            continue
        else:
            target = os.path.relpath(os.path.normpath(os.path.join(here, named)), root)
        if os.path.exists(os.path.join(root, target)):
            used.append(target)
    code = STRING.sub('""', '\n' + text)
    code = re.sub(r'/\*.*?\*/', ' ', code, flags=re.S)
    code = re.sub(r'//[^\n]*', '', code)
    code = re.sub(r'([-{}(),:<>?!=+*/%&|^~\[\];])', r' \1 ', code)
    names = set()
    for regex in TYPE_USES:
        names.update(m.group(1) for m in regex.finditer(code))
    rel = os.path.relpath(path, root)
    used.extend(types[n] for n in sorted(names) if n in types and types[n] != rel)
    return used


def scan_qml(root):
    edges = {}  # (from, to) -> [(file, target)]
    types = qml_types(root)
    for dirpath, _, names in os.walk(os.path.join(root, 'features')):
        for name in names:
            if not name.endswith(('.qml', '.js')):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            feature = feature_of(rel)
            for target in qml_uses(path, root, types):
                to = feature_of(target)
                if to and to != feature:
                    edges.setdefault((feature, to), []).append((rel, target))
    return edges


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
    qml_edges = scan_qml(root)
    adjacency = {}
    for a, b in list(edges) + list(qml_edges):
        adjacency.setdefault(a, set()).add(b)
    both = set(edges) | set(qml_edges)
    nodes = set(lines) | {b for _, b in both}

    for title, graph in (('include edges', edges), ('QML edges', qml_edges)):
        print(f'{title} ({len(graph)}):')
        for a in sorted(nodes):
            outs = sorted(b for (x, b) in graph if x == a)
            if outs:
                print(f'  {a} -> ' + ', '.join(f'{b}({len(graph[(a, b)])})' for b in outs))
    pairs = sorted((a, b) for a, b in both if a < b and (b, a) in both)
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
        print('QML uses across features:')
        for (a, b), items in sorted(qml_edges.items()):
            for src, tgt in items:
                print(f'  {src} -> {tgt}')


if __name__ == '__main__':
    main()
