// Decodes raw Snappy blocks with Go's snappy package and compares them with
// the bytes they were made from: for every NAME.snappy in the directory
// given, NAME.raw holds the original. Prints the count checked; exits 1 on
// the first block that fails to decode or decodes to other bytes.
package main

import (
	"bytes"
	"fmt"
	"os"
	"path/filepath"
	"strings"

	"github.com/golang/snappy"
)

func main() {
	if len(os.Args) != 2 {
		fmt.Fprintln(os.Stderr, "usage: snappy_check DIR")
		os.Exit(2)
	}
	blocks, err := filepath.Glob(filepath.Join(os.Args[1], "*.snappy"))
	if err != nil || len(blocks) == 0 {
		fmt.Fprintln(os.Stderr, "no blocks in", os.Args[1])
		os.Exit(2)
	}
	for _, name := range blocks {
		block, err := os.ReadFile(name)
		if err != nil {
			fail(name, err.Error())
		}
		want, err := os.ReadFile(strings.TrimSuffix(name, ".snappy") + ".raw")
		if err != nil {
			fail(name, err.Error())
		}
		got, err := snappy.Decode(nil, block)
		if err != nil {
			fail(name, err.Error())
		}
		if !bytes.Equal(got, want) {
			fail(name, "decoded bytes differ")
		}
	}
	fmt.Println(len(blocks), "blocks decoded")
}

func fail(name, why string) {
	fmt.Fprintln(os.Stderr, name+":", why)
	os.Exit(1)
}
