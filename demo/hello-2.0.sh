#!/bin/sh
# A sample program for the demo, version 2.0: it says which version runs and records it.
VERSION=2.0
echo "hello: version $VERSION is running (started as $0)"
if [ -n "$HELLO_DEMO_LOG" ]; then
    echo "$VERSION" >> "$HELLO_DEMO_LOG"
fi
