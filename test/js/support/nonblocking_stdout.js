'use strict';
// Preloaded into the command: Node's stream of a standard output pipe makes
// the descriptor non-blocking, as an application that wrote to
// process.stdout first would leave it.
void process.stdout;
