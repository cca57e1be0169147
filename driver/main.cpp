// Entry of the test driver.
int main() { return 0; }
