#include "desktop/lib.hpp"

int main() { return velkora::desktop::run(); }
