Option Explicit
' A comment line
Dim Count As Integer, Name As String
Sub Main()
  Name = "World"
  For Count = 1 To 10 Step 2
    If Count Mod 3 = 0 Then Print Name; Count
  Next Count
  REM a rem comment
  Total = Count * 1.5 + &H1F
End Sub
