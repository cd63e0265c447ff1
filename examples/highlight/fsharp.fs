module Demo
#light
open System
(* A block comment *)
let limit = 0x10
let greet (name: string) =
    printfn "Hello %s" name // a line comment
let rec count n =
    match n with
    | 0 -> 'z'
    | _ -> count (n - 1)
[<EntryPoint>]
let main args = if args.Length > 1 then 0 else 1
