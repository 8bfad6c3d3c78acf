// Returns the constant 3 and depends on no other function.
int topPart() { return 3; }
