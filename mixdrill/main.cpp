int main() { return 1; }  // placeholder until built
