// Code page 437 glyphs (being written).
