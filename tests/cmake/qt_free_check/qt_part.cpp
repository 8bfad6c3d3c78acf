// Returns the constant 1; the body uses no Qt type.
int qtPart() { return 1; }
