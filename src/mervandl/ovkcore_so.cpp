// The shared library is ovk_core linked whole; this unit only gives the target a source.
