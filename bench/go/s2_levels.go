// Sizes and speeds of s2's Snappy-compatible encoders (EncodeSnappyBetter,
// EncodeSnappyBest) over a directory of files, whole and in 64 KiB blocks,
// for the codec benchmark to set beside ours in the same run. Each figure
// is the sum over the files of the best of ROUNDS timed passes.
//
//	s2_levels DIR ROUNDS
//
// prints one line per encoder and cut: NAME CUT INPUT_BYTES OUTPUT_BYTES SECONDS
package main

import (
	"fmt"
	"os"
	"path/filepath"
	"strconv"
	"time"

	"github.com/klauspost/compress/s2"
)

const block = 64 << 10

type encoder struct {
	name string
	fn   func(dst, src []byte) []byte
}

func main() {
	if len(os.Args) != 3 {
		fmt.Fprintln(os.Stderr, "usage: s2_levels DIR ROUNDS")
		os.Exit(2)
	}
	rounds, err := strconv.Atoi(os.Args[2])
	if err != nil || rounds < 1 {
		fmt.Fprintln(os.Stderr, "ROUNDS must be a positive number")
		os.Exit(2)
	}
	names, _ := filepath.Glob(filepath.Join(os.Args[1], "*"))
	var files [][]byte
	for _, name := range names {
		if info, err := os.Stat(name); err != nil || !info.Mode().IsRegular() {
			continue
		}
		data, err := os.ReadFile(name)
		if err != nil {
			fmt.Fprintln(os.Stderr, err)
			os.Exit(1)
		}
		files = append(files, data)
	}
	encoders := []encoder{{"better", s2.EncodeSnappyBetter}, {"best", s2.EncodeSnappyBest}}
	dst := make([]byte, s2.MaxEncodedLen(64<<20))
	for _, e := range encoders {
		for _, cut := range []string{"whole", "64k"} {
			var in, out int
			var seconds float64
			for _, data := range files {
				step := len(data)
				if cut == "64k" {
					step = block
				}
				pass := func() int {
					total := 0
					for at := 0; at < len(data); at += step {
						end := at + step
						if end > len(data) {
							end = len(data)
						}
						total += len(e.fn(dst, data[at:end]))
					}
					return total
				}
				best := 1e9
				size := 0
				for r := 0; r < rounds; r++ {
					start := time.Now()
					size = pass()
					if t := time.Since(start).Seconds(); t < best {
						best = t
					}
				}
				in += len(data)
				out += size
				seconds += best
			}
			fmt.Printf("%s %s %d %d %.6f\n", e.name, cut, in, out, seconds)
		}
	}
}
