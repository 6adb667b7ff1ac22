// gjson_probe: the results of GJSON paths, as Telegraf's json_v2 parser
// evaluates them (with the same library), for tools/telegraf-test.sh.
//
//	gjson_probe DOCUMENT PATH...
//
// prints one JSON line per PATH: {"path", "exists", "type" (Null, False,
// Number, String, True, JSON), "raw"}. Exits with 2 when DOCUMENT cannot be
// read or is no valid JSON.
package main

import (
	"encoding/json"
	"fmt"
	"os"

	"github.com/tidwall/gjson"
)

func main() {
	if len(os.Args) < 2 {
		fmt.Fprintln(os.Stderr, "usage: gjson_probe DOCUMENT PATH...")
		os.Exit(2)
	}
	data, err := os.ReadFile(os.Args[1])
	if err != nil || !gjson.ValidBytes(data) {
		fmt.Fprintln(os.Stderr, "gjson_probe: no valid JSON in", os.Args[1])
		os.Exit(2)
	}
	for _, path := range os.Args[2:] {
		result := gjson.GetBytes(data, path)
		line, _ := json.Marshal(map[string]interface{}{
			"path": path, "exists": result.Exists(),
			"type": result.Type.String(), "raw": result.Raw,
		})
		fmt.Println(string(line))
	}
}
