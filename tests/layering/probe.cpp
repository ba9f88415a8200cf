// Compiled by the layering tests with one header put in front of it (-include) and the include
// directories of one library: whether the header is found shows what that library can reach.
