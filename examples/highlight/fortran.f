      PROGRAM HELLO
* A star comment
      INTEGER I, N
      REAL X
      CHARACTER*10 NAME
      PARAMETER (N = 10)
      NAME = 'WORLD'
      X = 1.5E+3
      DO 10 I = 1, N
         IF (I .GT. 5) GOTO 20
   10 CONTINUE
   20 WRITE (*,*) "HELLO ", NAME, X
      END
