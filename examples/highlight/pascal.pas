program Hello;
{ A brace comment
  over two lines }
const
  Limit = 10; Mask = $FF; Tab = #9;
var
  I: Integer; Ratio: Real;
begin
  (* a bracket-star comment *)
  Ratio := 1.5e+3;
  for I := 1 to Limit do
    WriteLn('Line ', I); // end of line comment
  IF Ratio > 0 THEN Exit;
end.
