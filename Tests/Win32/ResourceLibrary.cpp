// A library that holds nothing but its resources (Data/TestResources.rc) and one function to find it by.
extern "C" int ResourceLibraryAnchor() { return 7; }
