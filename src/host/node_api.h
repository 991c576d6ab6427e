#pragma once
// The addon's only door to the Node.js host. Version 8 is the lowest that
// has type tags, which recognise our own native attachments on objects.
// The symbols are resolved against the host process when it loads us.

#define NAPI_VERSION 8
#include <node_api.h>
