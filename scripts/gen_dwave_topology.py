#!/usr/bin/env python3
"""Generates the quantum processors' graph and clique-embedding tables.

The tables hold, per processor family, the ideal graph of the family's
published definition and, for every clique size up to the largest this
construction reaches, a clique embedding (one chain per logical variable,
each chain stored as the edges of a spanning tree, a one-node chain as the
pair (q, q)).

Graphs (nodes numbered by the families' linear indices):

  Pegasus P_m (m = 16): nodes (u, w, k, z), u in {0, 1}, w in [0, m),
  k in [0, 12), z in [0, m - 1); index z + (m - 1)(k + 12(w + m u)). A node is
  a segment of length 12 on a 12m x 12m grid: u = 0 (vertical) at
  x = 12w + k over y in [12z + SV[k], 12z + SV[k] + 12); u = 1 (horizontal)
  at y = 12w + k over x in [12z + SH[k], 12z + SH[k] + 12), with the
  offsets SV = (2,2,2,2,10,10,10,10,6,6,6,6), SH = (6,6,6,6,2,2,2,2,10,10,10,10).
  Couplers: internal (a vertical and a horizontal segment that cross), odd
  ((u, w, 2j, z) ~ (u, w, 2j + 1, z)) and external ((u, w, k, z) ~
  (u, w, k, z + 1)). Only the fabric is kept: nodes with an internal coupler.

  Zephyr Z_{m,t} (m = 4, t = 4): nodes (u, w, k, j, z), u in {0, 1},
  w in [0, 2m + 1), k in [0, t), j in {0, 1}, z in [0, m); index
  z + m(j + 2(k + t(w + (2m + 1) u))). u = 0 (vertical) lies in column w over
  rows [2z + j, 2z + j + 2); u = 1 (horizontal) in row w over columns
  [2z + j, 2z + j + 2). Couplers: internal (crossing segments), odd
  ((u, w, k, 0, z) ~ (u, w, k, 1, z) and ~ (u, w, k, 1, z - 1)) and external
  ((u, w, k, j, z) ~ (u, w, k, j, z + 1)).

Clique embeddings: the triangle construction on the grid's tracks (a track is
the line of segments of one orientation at one grid position). Chain i takes
the vertical track at position c_i from row r_0 down to row r_i and the
horizontal track at position r_i from column c_i to column c_last, joined
where the two cross; sorted positions make every two chains cross. The first
chain needs no vertical part and the last no horizontal part.

Usage: gen_dwave_topology.py OUTPUT.cpp
"""

import sys

# ---------------------------------------------------------------------------
# Pegasus

PEGASUS_M = 16
SV = (2, 2, 2, 2, 10, 10, 10, 10, 6, 6, 6, 6)
SH = (6, 6, 6, 6, 2, 2, 2, 2, 10, 10, 10, 10)


def pegasus_index(u, w, k, z, m=PEGASUS_M):
    return z + (m - 1) * (k + 12 * (w + m * u))


def pegasus_graph(m=PEGASUS_M):
    n = 24 * m * (m - 1)
    adj = [set() for _ in range(n)]
    internal = [False] * n

    def link(a, b):
        adj[a].add(b)
        adj[b].add(a)

    for w in range(m):
        for k in range(12):
            x = 12 * w + k
            for z in range(m - 1):
                v = pegasus_index(0, w, k, z, m)
                y0 = 12 * z + SV[k]
                for y in range(y0, y0 + 12):
                    if y >= 12 * m:
                        continue
                    w2, k2 = divmod(y, 12)
                    z2 = (x - SH[k2]) // 12
                    if 0 <= z2 < m - 1:
                        h = pegasus_index(1, w2, k2, z2, m)
                        link(v, h)
                        internal[v] = internal[h] = True
    for u in range(2):
        for w in range(m):
            for k in range(12):
                for z in range(m - 1):
                    a = pegasus_index(u, w, k, z, m)
                    if k % 2 == 0:
                        link(a, pegasus_index(u, w, k + 1, z, m))
                    if z + 1 < m - 1:
                        link(a, pegasus_index(u, w, k, z + 1, m))
    # The fabric: nodes with an internal coupler, and the couplers among them.
    return [sorted(b for b in adj[a] if internal[b]) if internal[a] else [] for a in range(n)]


def pegasus_tracks(m=PEGASUS_M):
    """Per grid position p: (vertical track, horizontal track), each a
    function from a grid coordinate to the node of the track covering it."""

    def vertical(p):
        w, k = divmod(p, 12)
        return lambda y: pegasus_index(0, w, k, (y - SV[k]) // 12, m)

    def horizontal(p):
        w, k = divmod(p, 12)
        return lambda x: pegasus_index(1, w, k, (x - SH[k]) // 12, m)

    # Every vertical track covers rows [SV, SV + 12(m - 1)), every horizontal
    # one columns [SH, SH + 12(m - 1)); positions 10 .. 12(m - 1) + 1 lie in
    # all of them.
    first, last = 10, 12 * (m - 1) + 1
    return [(p, vertical(p), p, horizontal(p)) for p in range(first, last + 1)]


# ---------------------------------------------------------------------------
# Zephyr

ZEPHYR_M = 4
ZEPHYR_T = 4


def zephyr_index(u, w, k, j, z, m=ZEPHYR_M, t=ZEPHYR_T):
    return z + m * (j + 2 * (k + t * (w + (2 * m + 1) * u)))


def zephyr_graph(m=ZEPHYR_M, t=ZEPHYR_T):
    size = 2 * m + 1
    n = 4 * t * m * size
    adj = [set() for _ in range(n)]

    def link(a, b):
        adj[a].add(b)
        adj[b].add(a)

    for w in range(size):
        for k in range(t):
            for j in range(2):
                for z in range(m):
                    v = zephyr_index(0, w, k, j, z, m, t)
                    for row in (2 * z + j, 2 * z + j + 1):
                        for k2 in range(t):
                            for j2 in range(2):
                                z2 = (w - j2) // 2
                                if 0 <= z2 < m:
                                    link(v, zephyr_index(1, row, k2, j2, z2, m, t))
    for u in range(2):
        for w in range(size):
            for k in range(t):
                for z in range(m):
                    a = zephyr_index(u, w, k, 0, z, m, t)
                    link(a, zephyr_index(u, w, k, 1, z, m, t))
                    if z > 0:
                        link(a, zephyr_index(u, w, k, 1, z - 1, m, t))
                    for j in range(2):
                        if z + 1 < m:
                            link(zephyr_index(u, w, k, j, z, m, t), zephyr_index(u, w, k, j, z + 1, m, t))
    return [sorted(s) for s in adj]


def zephyr_tracks(m=ZEPHYR_M, t=ZEPHYR_T):
    # Tracks with j = 0 cover positions [0, 2m), those with j = 1 [1, 2m + 1);
    # positions 1 .. 2m - 1 lie in both, with 2t tracks of each orientation.
    slots = []
    for p in range(1, 2 * m):
        for k in range(t):
            for j in range(2):
                def vertical(row, p=p, k=k, j=j):
                    return zephyr_index(0, p, k, j, (row - j) // 2, m, t)

                def horizontal(col, p=p, k=k, j=j):
                    return zephyr_index(1, p, k, j, (col - j) // 2, m, t)

                slots.append((p, vertical, p, horizontal))
    return slots


# ---------------------------------------------------------------------------
# Clique embeddings


def track_part(track, lo, hi):
    """The distinct nodes of a track covering grid coordinates lo..hi, in order."""
    nodes = []
    for c in range(lo, hi + 1):
        q = track(c)
        if not nodes or nodes[-1] != q:
            nodes.append(q)
    return nodes


def triangle_clique(slots, size):
    """Chains (each a list of tree edges) of a clique of `size` variables."""
    used = slots[:size]
    r0 = used[0][2]
    c_last = used[-1][0]
    chains = []
    for i, (c, vertical, r, horizontal) in enumerate(used):
        edges = []
        parts = []
        if i > 0:
            parts.append((track_part(vertical, r0, r), vertical(r)))
        if i < size - 1 or size == 1:
            parts.append((track_part(horizontal, c, c_last), horizontal(c)))
        for nodes, _ in parts:
            edges += list(zip(nodes, nodes[1:]))
        if len(parts) == 2:
            edges.append((parts[0][1], parts[1][1]))
        if not edges:
            q = parts[0][0][0]
            edges = [(q, q)]
        chains.append(edges)
    return chains


def check_clique(graph, chains):
    owner = {}
    for i, edges in enumerate(chains):
        nodes = {q for e in edges for q in e}
        for q in nodes:
            assert q not in owner, "chains overlap"
            assert graph[q], "node outside the graph"
            owner[q] = i
        for a, b in edges:
            assert a == b or b in graph[a], "tree edge is no coupler"
        if len(nodes) > 1:
            assert len(edges) == len(nodes) - 1, "not a tree"
    touched = [set() for _ in chains]
    for q, i in owner.items():
        for b in graph[q]:
            j = owner.get(b)
            if j is not None and j != i:
                touched[i].add(j)
    for i, t in enumerate(touched):
        assert len(t) == len(chains) - 1, "chains %d is not joined to every other chain" % i


def cliques(graph, slots):
    out = []
    for size in range(1, len(slots) + 1):
        chains = triangle_clique(slots, size)
        check_clique(graph, chains)
        out.append(chains)
    return out


# ---------------------------------------------------------------------------
# Output


def c_array(name, values, per_line=16):
    lines = []
    for k in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[k:k + per_line]) + ",")
    return "const uint32_t %s[] = {\n%s\n};\n" % (name, "\n".join(lines) if lines else "    0,")


def family_tables(prefix, graph, clique_list):
    offsets, neighbours = [0], []
    for lst in graph:
        neighbours += lst
        offsets.append(len(neighbours))
    size_offsets, chain_offsets, edges = [0], [0], []
    for chains in clique_list:
        for chain in chains:
            for a, b in chain:
                edges += [a, b]
            chain_offsets.append(len(edges) // 2)
        size_offsets.append(len(chain_offsets) - 1)
    text = ""
    text += c_array(prefix + "NeighbourOffsets", offsets)
    text += c_array(prefix + "Neighbours", neighbours)
    text += c_array(prefix + "CliqueSizeOffsets", size_offsets)
    text += c_array(prefix + "CliqueChainOffsets", chain_offsets)
    text += c_array(prefix + "CliqueEdges", edges)
    text += ("const ProcessorTopology k%sTopology{%d, %d, %sNeighbourOffsets, %sNeighbours, "
             "%sCliqueSizeOffsets, %sCliqueChainOffsets, %sCliqueEdges};\n") % (
                 prefix, len(graph), len(clique_list), prefix, prefix, prefix, prefix, prefix)
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    pegasus = pegasus_graph()
    zephyr = zephyr_graph()
    text = ("// Generated by scripts/gen_dwave_topology.py: the ideal Pegasus P16 and Zephyr Z4 (t = 4)\n"
            "// graphs with clique embeddings of every size the construction reaches. Do not edit.\n"
            "#include <cstdint>\n\n"
            "#include \"embedding/dwave_topology.hpp\"\n\n"
            "namespace tessel::minor_embedding::topology {\n\n"
            "namespace {\n\n")
    text += family_tables("Pegasus", pegasus, cliques(pegasus, pegasus_tracks()))
    text += family_tables("Zephyr", zephyr, cliques(zephyr, zephyr_tracks()))
    text += ("\n}  // namespace\n\n"
             "const ProcessorTopology &PegasusP16() { return kPegasusTopology; }\n"
             "const ProcessorTopology &ZephyrZ4() { return kZephyrTopology; }\n\n"
             "}  // namespace tessel::minor_embedding::topology\n")
    with open(sys.argv[1], "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
