"""Stand-in of minorminer.busclique: clique embeddings of the stand-in lattice."""

import ocean_standin


def find_clique_embedding(n, g):
    ocean_standin.record("find_clique_embedding", n=n, family=g.graph.get("family"))
    return ocean_standin.clique_embedding(n, g)
