// A shared object for the module tests: one export, and resources of its own.
extern "C" __attribute__((visibility("default"))) int QvSampleAnswer() { return 42; }
