// Returns the constant 2 and includes no header at all.
int corePart() { return 2; }
