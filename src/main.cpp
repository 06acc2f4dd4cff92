#include "lib/run.h"

int main() { talvexia::run(); }
