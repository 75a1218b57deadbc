# cmake --graphviz (scripts/check-layers reads its graph): one file of the whole target graph, none per target.
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
