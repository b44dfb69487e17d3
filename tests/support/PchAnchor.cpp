// The program that the suites' precompiled headers are made for; it runs no
// test of its own.
#include <gtest/gtest.h>
