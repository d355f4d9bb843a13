; queens.lisp: placing n queens on an n by n board so that none attacks
; another. A placement is the list of the queens' columns, one per row,
; the last row placed first.

(define (abs x) (if (< x 0) (- 0 x) x))

; Whether a queen in column c, d rows above the queens of placed, is safe.
(define (safe c d placed) (cond ((= placed nil) #t) ((= c (car placed)) #f) ((= (abs (- c (car placed))) d) #f) (#t (safe c (+ d 1) (cdr placed)))))

; All the ways to complete placed with k more rows, on a board of size n.
(define (append a b) (if (= a nil) b (cons (car a) (append (cdr a) b))))
(define (tryfrom c n k placed) (cond ((< n c) nil) ((safe c 1 placed) (append (solve n (- k 1) (cons c placed)) (tryfrom (+ c 1) n k placed))) (#t (tryfrom (+ c 1) n k placed))))
(define (solve n k placed) (if (= k 0) (cons placed nil) (tryfrom 1 n k placed)))
(define (queens n) (solve n n nil))

(queens 4)
(define (len l) (if (= l nil) 0 (+ 1 (len (cdr l)))))
(len (queens 5))
(len (queens 6))
(car (queens 8))
(len (queens 8))
